// The world's resolution scale from the intervals between frames: lowered when frames run
// longer than the budget, raised back in steps when they fit, and kept below a scale that just
// ran slow for a while (longer each time) so that it does not swing between two scales.
// Backend-free; the web canvas feeds it the browser's frame intervals.
#pragma once

namespace engine {

class DynamicResolution {
public:
    struct Settings {
        double budgetMs = 1000.0 / 60.0;
        double slowMs = 18.5;  // a window averaging more than this lowers the scale
        double fastMs = 17.5;  // one averaging less than this may raise it
        double windowMs = 500.0;
        double stallMs = 1000.0;  // longer gaps (a hidden tab, a stall) say nothing about the load
        float minScale = 0.5f;
        float raise = 1.12f;
        double holdMs = 2000.0;      // first time a scale is held below the one that ran slow
        double maxHoldMs = 32000.0;  // the hold doubles with each drop, up to this
    };

    DynamicResolution() = default;
    explicit DynamicResolution(const Settings& settings) : _s(settings) {}

    // One frame's interval in milliseconds; returns the scale for the frames that follow.
    float OnFrame(double intervalMs);
    float Scale() const { return _scale; }
    // The lowest scale it may choose (the current scale is raised to it if below).
    void SetMinScale(float minScale) {
        _s.minScale = minScale;
        if (_scale < minScale) _scale = minScale;
    }
    // Frames per second over the last full window, every frame counted.
    double Fps() const { return _fps; }

private:
    Settings _s;
    float _scale = 1.0f;
    double _fps = 0.0;
    double _sum = 0.0, _rateSum = 0.0;
    int _frames = 0, _rateFrames = 0;
    double _clock = 0.0;  // milliseconds of frames counted
    float _ceiling = 2.0f;
    double _ceilingUntil = 0.0;
    double _hold = 0.0;
    double _lastDrop = -1e18;
    float _raisedFrom = 0.0f;  // the scale before the last window's step up; 0 after any other window
};

}  // namespace engine
