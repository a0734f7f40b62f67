// Broken game assets given to the executable: each must stop it with a non-zero exit and one
// message naming the file, the place in it and the reason, before any frame is played. The
// cases break a copy of the shipped scene or tuning in one place, in an assets folder of its own.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Reads in binary mode so the bytes come back unchanged. A file that cannot be opened gives an
// empty string rather than an error.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One way to break one file. The name becomes both the test's name and part of its folder's name,
// so it must be unique and use only letters, digits and underscores. The place and the reason are
// looked for separately in stderr, so each may be just a fragment of the message.
struct BadAsset {
    const char* name;
    const char* file;  // scene.json or tuning.json
    // Takes and returns the whole file as text, not as JSON, so a case can also produce text that
    // does not parse.
    std::function<std::string(const std::string& original)> breakIt;
    const char* place;   // JSON path or line, as the message spells it
    const char* reason;
};

// Edits one JSON value of the file by its pointer.
std::function<std::string(const std::string&)> Set(const char* pointer, json value) {
    // The edit runs only when the test calls it. The value is copied into the lambda, but the
    // pointer is kept as a bare char pointer, so it must be a string that outlives the case, such
    // as a literal.
    return [pointer, value](const std::string& text) {
        json doc = json::parse(text);
        // A missing last key is created, which is how the misspelt field gets in, and "-" appends
        // to an array: the component added at /nodes/3/components/- is then reported at index 2.
        doc[json::json_pointer(pointer)] = value;
        return doc.dump(1);
    };
}

// Adds one gate to the row. The expected "found 3" holds only while the shipped row has two.
std::string ThreeGates(const std::string& text) {
    json doc = json::parse(text);
    json& row = doc["templates"]["GatesRow"]["children"];
    // A copy, so the edits below leave the first gate as it was.
    json third = row[0];
    third["name"] = "GateM";
    // Each reference path begins with its gate's name, so the copy's paths must follow its new
    // name: "A/B" becomes "GateM/B", and a path without a slash is replaced whole.
    for (auto& [key, ref] : third["components"][0]["References"].items()) {
        std::string path = ref.get<std::string>();
        path.replace(0, path.find('/'), "GateM");
        ref = path;
    }
    row.push_back(third);
    return doc.dump(1);
}

// Every gate of the row hidden: the crowd would find no gate to take its shape from.
std::string HideGates(const std::string& text) {
    json doc = json::parse(text);
    // Relies on the gate component being the first one on each child.
    for (json& gate : doc["templates"]["GatesRow"]["children"]) gate["components"][0]["Hidden"] = true;
    return doc.dump(1);
}

class BadAssets : public ::testing::TestWithParam<BadAsset> {
protected:
    void SetUp() override {
        // The process id and the case name keep tests that run at the same time out of each
        // other's folders.
        dir = fs::temp_directory_path() /
              ("crowdroll-bad-assets-" + std::to_string(::getpid()) + "-" + GetParam().name);
        fs::remove_all(dir);
        fs::create_directories(dir / "assets");
        for (const auto& e : fs::directory_iterator(fs::path(CROWD_SOURCE_DIR) / "assets"))
            fs::copy(e.path(), dir / "assets" / e.path().filename(), fs::copy_options::recursive);
    }
    // Runs even when an assertion ends the test early.
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_P(BadAssets, StopWithFilePlaceAndReason) {
    const BadAsset& c = GetParam();
    const fs::path file = dir / "assets" / c.file;
    {
        // The text is read in full before the stream below empties the same file. The block then
        // closes the stream, so the game finds the finished file.
        const std::string broken = c.breakIt(ReadAll(file));
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << broken;
    }
    const fs::path errFile = dir / "err.txt";
    // The variable is set for this one command. The frame limit bounds the run should the broken
    // file be accepted.
    const std::string cmd = "CROWD_ASSETS_DIR=" + (dir / "assets").string() + " " + CROWD_BINARY_DIR +
                            "/crowdroll --headless --autoplay --seed 3 --frames 600 --data-dir " + (dir / "data").string() +
                            " >" + (dir / "out.txt").string() + " 2>" + errFile.string();
    const int status = std::system(cmd.c_str());
    // The exit code below means something only if the process exited normally, so this check stops
    // the test first.
    ASSERT_TRUE(WIFEXITED(status)) << "crashed: status " << status;
    EXPECT_NE(WEXITSTATUS(status), 0);
    const std::string err = ReadAll(errFile);
    // The full path is wanted, which shows that the copy was read and not the shipped file.
    EXPECT_NE(err.find(file.string()), std::string::npos) << err;
    EXPECT_NE(err.find(c.place), std::string::npos) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    // The run's summary carries this key, so its absence from stdout shows that none was printed.
    EXPECT_EQ(ReadAll(dir / "out.txt").find("\"frames\""), std::string::npos) << "a run was played";
}

// Paths such as /nodes/8 count on the order of nodes in the shipped scene, so adding or moving a
// node there means updating them. Some cases also lean on shipped values: a maximum gap of 2 fails
// only while the minimum is larger. The repeated field is spliced in as text after the first
// brace, because a parsed JSON object cannot hold the same key twice.
INSTANTIATE_TEST_SUITE_P(
    Game, BadAssets,
    ::testing::Values(
        BadAsset{"truncated_scene", "scene.json", [](const std::string& t) { return t.substr(0, t.size() / 2); },
                 "scene.json: /: ", "syntax error"},
        BadAsset{"wrong_type", "scene.json", Set("/nodes/3/position/0", "far"), "/nodes/3/position/0",
                 "expected a number, got string"},
        BadAsset{"unknown_field", "scene.json", Set("/nodes/6/components/2/Speeed", 1), "/nodes/6/components/2/Speeed",
                 "unknown field 'Speeed' of Player"},
        BadAsset{"unknown_component", "scene.json", Set("/nodes/3/components/-", json{{"type", "Nope"}}),
                 "/nodes/3/components/2/type", "unknown component type 'Nope'"},
        BadAsset{"dangling_reference", "scene.json", Set("/nodes/8/components/0/References/FinalJump", "/NoSuchNode"),
                 "/nodes/8/components/0/References/FinalJump", "no node at '/NoSuchNode'"},
        BadAsset{"missing_template", "scene.json", Set("/nodes/8/components/0/References/GatesPrefab", "@NoRow"),
                 "/nodes/8/components/0/References/GatesPrefab", "no template named 'NoRow'"},
        BadAsset{"empty_obstacle_list", "scene.json", Set("/nodes/8/components/0/References/ObstaclePrefabs", json::array()),
                 "/nodes/8/components/0/References/ObstaclePrefabs", "needs at least one obstacle template"},
        BadAsset{"three_gates", "scene.json", ThreeGates, "/templates/GatesRow/components/0",
                 "a gate row needs one or two gates (one per shape); found 3"},
        BadAsset{"hidden_gates", "scene.json", HideGates, "/templates/GatesRow/components/0",
                 "a gate row needs at least one visible gate"},
        BadAsset{"crowd_scale_zero", "scene.json", Set("/nodes/6/scale", 0), "/nodes/6/scale",
                 "the crowd's node needs a scale of 0.01 to 100 on every axis (size in the world), got [0, 0, 0]"},
        BadAsset{"ground_narrower_than_the_course", "scene.json", Set("/nodes/3/scale/0", 20), "/nodes/8/components/0",
                 "MapXSize: must be at most 10 for this scene (the course's ground /Ground"},
        BadAsset{"pool_size_negative", "scene.json", Set("/nodes/7/children/0/components/0/initialSize", -5),
                 "/nodes/7/children/0/components/0/initialSize", "initialSize must be 0 to 10000 (got -5)"},
        BadAsset{"truncated_tuning", "tuning.json", [](const std::string& t) { return t.substr(0, t.size() / 2); },
                 "tuning.json: line ", "syntax error"},
        BadAsset{"tuning_wrong_type", "tuning.json", Set("/BaseSpeed", "fast"), "BaseSpeed",
                 "must be a number, got a string \"fast\""},
        BadAsset{"tuning_out_of_range", "tuning.json", Set("/MapZSize", 1e7), "MapZSize", "must be 1 to 100000, got 1e+07"},
        BadAsset{"tuning_max_below_min", "tuning.json", Set("/ObstacleSpawnGapMax", 2), "ObstacleSpawnGapMax",
                 "must be at least ObstacleSpawnGapMin"},
        BadAsset{"tuning_repeated_field", "tuning.json",
                 [](const std::string& t) { return "{\"BaseSpeed\": 11, \"BaseSpeed\": 12, " + t.substr(t.find('{') + 1); },
                 "BaseSpeed", "set more than once"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
