// The JavaScript sides of the web platform, in EM_ASM blocks. The IndexedDB folder is copied
// after each preference write: MEMFS holds the live file, IndexedDB the copy a reload finds.
#include "engine/web/WebPlatform.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include "engine/Analytics.h"
#include "engine/Audio.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Vibration.h"
#include "engine/openal/OpenALDevice.h"

namespace engine::web {
namespace {

// Holds the one callback waiting for the folder: MountPersistentFolder stores it and
// CrowdIdbfsReady takes it out. There is a single slot, so a second mount before the first has
// reported replaces the earlier callback.
std::function<void(bool)>& Ready() {
    static std::function<void(bool)> ready;
    return ready;
}

bool s_audioTried = false;

// Browsers start audio only inside a user gesture's handler; touchend, mouseup and keyup are
// gestures (touchstart is not).
void OpenAudioOnce() {
    if (s_audioTried) return;
    // Set before the attempt, so a device that fails to open is not tried again on later gestures.
    s_audioTried = true;
    auto device = openal::OpenDevice();
    if (!device) return;
    Audio::SetDevice(std::move(device));
    EM_ASM({
        try {
            if (typeof AL !== 'undefined' && AL.currentCtx && AL.currentCtx.audioCtx.state !== 'running')
                AL.currentCtx.audioCtx.resume();
        } catch (e) {}
        Module.crowdAudio = true;
    });
    Log::Info("sound on");
}
EM_BOOL OnGestureTouch(int, const EmscriptenTouchEvent*, void*) {
    OpenAudioOnce();
    // EM_FALSE leaves the event unconsumed, so the browser's default handling still follows.
    return EM_FALSE;
}
EM_BOOL OnGestureMouse(int, const EmscriptenMouseEvent*, void*) {
    OpenAudioOnce();
    return EM_FALSE;
}
EM_BOOL OnGestureKey(int, const EmscriptenKeyboardEvent*, void*) {
    OpenAudioOnce();
    return EM_FALSE;
}

}  // namespace

// Called from the script in MountPersistentFolder as Module._CrowdIdbfsReady, hence the C name and
// the keep-alive.
extern "C" EMSCRIPTEN_KEEPALIVE void CrowdIdbfsReady(int ok) {
    if (Ready()) {
        // The slot is emptied before the call, so the callback may mount another folder without
        // its new callback being wiped, and a repeated report does nothing.
        auto ready = std::move(Ready());
        Ready() = nullptr;
        ready(ok != 0);
    }
}

void MountPersistentFolder(const std::string& dir, std::function<void(bool ok)> ready) {
    // Stored before the script runs, because a failed mount reports at once: `ready` can run
    // before this function returns.
    Ready() = std::move(ready);
    EM_ASM(
        {
            var dir = UTF8ToString($0);
            try {
                // mkdir throws when the folder already exists; that is no obstacle to mounting on
                // it.
                FS.mkdir(dir);
            } catch (e) {}
            try {
                FS.mount(IDBFS, {}, dir);
            } catch (e) {
                console.warn('crowdroll: no IndexedDB folder: ' + e);
                Module._CrowdIdbfsReady(0);
                return;
            }
            function load() {
                // True copies IndexedDB into memory; SavePersistentFolder passes false for the
                // other direction.
                FS.syncfs(true, function(err) {
                    if (err) console.warn('crowdroll: cannot load the IndexedDB folder: ' + err);
                    Module._CrowdIdbfsReady(err ? 0 : 1);
                });
            }
            // The page's loader opened the database early (web/shell.html); IDBFS takes it as
            // its own when it is the one IDBFS would open, and opens its own otherwise.
            if (typeof crowdStoreOpening === 'undefined') return load();
            crowdStoreOpening.then(function(db) {
                if (db && db.name === dir && db.version === IDBFS.DB_VERSION &&
                    db.objectStoreNames.contains(IDBFS.DB_STORE_NAME) && !IDBFS.dbs[dir])
                    IDBFS.dbs[dir] = db;
                else if (db)
                    db.close();
                // Runs only after the early connection is adopted or closed, since syncfs looks in
                // IDBFS.dbs before opening its own.
                load();
            });
        },
        dir.c_str());
}

void SavePersistentFolder() {
    EM_ASM({
        var s = Module.crowdSave || (Module.crowdSave = {busy: false, again: false, done: 0});
        if (s.busy) {
            // With saves A, B and C in quick succession, A starts a copy while B and C only set
            // this flag; one second copy then carries both.
            s.again = true;
            return;
        }
        function run() {
            s.busy = true;
            // Cleared before the copy starts, so a request arriving during it is still seen when
            // it ends.
            s.again = false;
            FS.syncfs(false, function(err) {
                if (err) console.warn('crowdroll: cannot save to IndexedDB: ' + err);
                else s.done++;
                // Cleared after a failure too, so later saves are not blocked; a failed copy is
                // repeated only if another save was asked for.
                s.busy = false;
                if (s.again) run();
            });
        }
        run();
    });
}

void InstallPlatformHooks() {
    // The pattern as navigator.vibrate takes it; silent where the browser has no vibration.
    Vibration::SetPlatformHandler([](const VibrationPattern& p) {
        EM_ASM(
            {
                var pattern = [];
                for (var i = 0; i < $1; i++) pattern.push(HEAP32[($0 >> 2) + i]);
                if (!pattern.length) pattern = [50];
                Module.crowdVibrations = (Module.crowdVibrations || 0) + 1;
                Module.crowdLastVibration = pattern;
                try {
                    if (navigator.vibrate) navigator.vibrate(pattern);
                } catch (e) {}
            },
            p.ms, p.count);
    });
    Analytics::SetPlatformSink([](const std::string& line) {
        EM_ASM(
            {
                var line = UTF8ToString($0);
                console.log('analytics ' + line);
                try {
                    var key = 'crowdroll.events';
                    var events = JSON.parse(localStorage.getItem(key) || '[]');
                    events.push(JSON.parse(line));
                    // Keeps the newest 256 events: the 257th pushes out the oldest.
                    if (events.length > 256) events = events.slice(events.length - 256);
                    localStorage.setItem(key, JSON.stringify(events));
                } catch (e) {}
            },
            line.c_str());
    });
    Prefs::SetAfterWrite([] { SavePersistentFolder(); });
    // The three listeners stay registered; after the first gesture s_audioTried makes them return
    // at once.
    emscripten_set_touchend_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, false, &OnGestureTouch);
    emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, false, &OnGestureMouse);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, false, &OnGestureKey);
}

void Mark(const char* name) {
    EM_ASM({ if (performance.mark) performance.mark(UTF8ToString($0)); }, name);
}

}  // namespace engine::web
