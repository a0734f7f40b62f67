// The JSON scene format: components by type name with their authored fields, references as
// paths, templates, and load errors that name the file, the JSON path and the reason.
#include <gtest/gtest.h>

#include "engine/Registry.h"
#include "engine/Scene.h"
#include "engine/SceneFile.h"

using namespace engine;

namespace {
// Test component with a field for each kind of value the scene files here author: numbers, a
// vector, a list, a template pointer and references to a node and to a component. The JSON knows
// it as "TestHolder".
class Holder : public Component {
public:
    // The references sit in a nested struct so that fields reached through two member pointers are
    // covered too, not just direct members.
    struct EditorReferences {
        Ref<Node> Target;
        Ref<Holder> Peer;
    };
    // The defaults show in the output: a component authored as just its type, like the one on B in
    // kGood, keeps Speed 1 and Count 0, and Describe prints both.
    float Speed = 1.0f;
    int Count = 0;
    glm::vec3 Offset{0.0f};
    std::vector<glm::vec4> Colors;
    // A raw pointer, so the component does not own its template; the test that instantiates
    // through it keeps the parsed file in scope.
    const Template* Prefab = nullptr;
    EditorReferences References;
    // Not registered as a field, so no scene file can set it; it exists to show that Reset really
    // ran.
    int resets = 0;
    void Reset() { ++resets; }
};
// The variable is there for its initializer, which runs during static initialization, so the type
// name is known before a test parses a file that uses it.
const bool registered = [] {
    // A dot in a field name stands for one level of nesting in the JSON: "References.Target" is
    // written as {"References": {"Target": ...}} and appears in error paths as /References/Target.
    ComponentType<Holder>("TestHolder")
        .Field("Speed", &Holder::Speed)
        .Field("Count", &Holder::Count)
        .Field("Offset", &Holder::Offset)
        .Field("Colors", &Holder::Colors)
        .Field("Prefab", &Holder::Prefab)
        .Field("References.Target", &Holder::References, &Holder::EditorReferences::Target)
        .Field("References.Peer", &Holder::References, &Holder::EditorReferences::Peer)
        .Method("Reset", &Holder::Reset);
    return true;
}();

// A refers to /B and /B/C, which come after it in the node list, so a reference cannot be resolved
// at the moment its own component is built. Paths into the scene start with a slash, while the
// template's "Child" has none and is looked up from the instance.
const char* kGood = R"({
  "layers": ["Ball"],
  "templates": {
    "Thing": {"name": "Thing", "components": [{"type": "TestHolder", "Count": 7,
              "References": {"Target": "Child"}}],
              "children": [{"name": "Child"}]}
  },
  "nodes": [
    {"name": "A", "layer": "Ball", "position": [1, 2, 3], "components": [
      {"type": "TestHolder", "Speed": 2.5, "Offset": [0, 1, 0], "Colors": [[1, 0, 0, 1]],
       "Prefab": "@Thing", "References": {"Target": "/B/C", "Peer": "/B"}}]},
    {"name": "B", "components": [{"type": "TestHolder"}], "children": [{"name": "C", "active": false}]}
  ]
})";
}  // namespace

TEST(SceneFile, BuildsComponentsFieldsReferencesAndTemplates) {
    Scene scene;
    // The second argument is the name that errors start with, as the "bad.json: " check further
    // down shows.
    auto file = SceneFile::Parse(kGood, "good.json");
    file->BuildInto(scene);
    Node* a = scene.Find("/A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Layer(), Layers::NameToLayer("Ball"));
    Holder* h = a->GetComponent<Holder>();
    ASSERT_NE(h, nullptr);
    EXPECT_FLOAT_EQ(h->Speed, 2.5f);
    EXPECT_EQ(h->Colors.size(), 1u);
    EXPECT_EQ(h->References.Target.Get(), scene.Find("/B/C"));
    // The same kind of path gives a node or a component depending on the type of the field: Peer
    // is a Ref<Holder>, so "/B" must yield the Holder on B and not B itself.
    EXPECT_EQ(h->References.Peer.Get(), scene.Find("/B")->GetComponent<Holder>());
    ASSERT_NE(h->Prefab, nullptr);

    // glm::quat takes w first, so (1, 0, 0, 0) is the identity rotation.
    Node& clone = scene.Instantiate(*h->Prefab, {5, 0, 0}, glm::quat(1, 0, 0, 0));
    Holder* ch = clone.GetComponent<Holder>();
    EXPECT_EQ(ch->Count, 7);
    EXPECT_EQ(ch->References.Target.Get(), clone.Find("Child")) << "template paths are relative to the clone";
    EXPECT_FLOAT_EQ(clone.Position().x, 5.0f);

    // Call reports whether the method name was found. The counter is checked as well, since a true
    // result alone would not prove that the method ran.
    EXPECT_TRUE(Registry::Call(*h, "Reset"));
    EXPECT_EQ(h->resets, 1);
    EXPECT_FALSE(Registry::Call(*h, "Nope"));
}

namespace {
// Shared by the whole test program and raised by each Waker that wakes, so a test has to set it to
// zero before it counts.
int g_awake = 0;
class Waker : public Component {
public:
    void Awake() override { ++g_awake; }
};
// Registered without fields: a Waker is only there to be built and to tell if it woke.
const bool wakerRegistered = [] {
    ComponentType<Waker>("TestWaker");
    return true;
}();
}  // namespace

namespace {
// A node with everything a description can set, and a template instance with overrides inside it.
const char* kRich = R"({
  "layers": ["Ball"],
  "templates": {
    "Leaf": {"name": "Leaf", "components": [{"type": "TestHolder", "Count": 1, "Speed": 4}]},
    "Rich": {"name": "Rich", "tag": "T", "layer": "Ball", "position": [1, 2, 3], "rotation": [0, 90, 0], "scale": 2,
             "components": [{"type": "TestHolder", "Speed": 3, "Offset": [1, 1, 1], "Colors": [[1, 0, 0, 1], [0, 1, 0, 1]],
                             "References": {"Target": "Kid/Grand", "Peer": "Kid"}}],
             "children": [{"name": "Kid", "active": false, "scale": [1, 2, 3], "dontDestroyOnLoad": true,
                           "components": [{"type": "TestHolder", "Count": 5}, {"type": "TestWaker"}],
                           "children": [{"name": "Grand", "template": "@Leaf", "overrides": {"TestHolder": {"Count": 9}}}]}]},
    "Lost": {"components": [{"type": "TestHolder", "References": {"Target": "/Nowhere"}}]}
  },
  "nodes": [
    {"name": "Top", "tag": "T", "layer": "Ball", "position": [1, 2, 3], "rotation": [0, 90, 0], "scale": 2,
     "components": [{"type": "TestHolder", "Speed": 3, "References": {"Target": "/Top/Kid/Grand", "Peer": "/Top/Kid"}}],
     "children": [{"name": "Kid", "active": false, "components": [{"type": "TestHolder", "Count": 5}],
                   "children": [{"name": "Grand", "template": "Leaf", "overrides": {"TestHolder": {"Count": 9}}}]}]},
    {"template": "Rich", "position": [0, 0, 7]}
  ]
})";

// What a description sets, node by node; references as paths from the node they are read from.
std::string Describe(const Node& n) {
    // Floats go through std::to_string, which keeps six decimals, so two descriptions that match
    // agree to that precision and not bit for bit.
    std::string out = n.Name() + " tag=" + n.Tag() + " layer=" + std::to_string(n.Layer()) +
                      " active=" + std::to_string(n.ActiveSelf()) + " keep=" + std::to_string(n.DontDestroyOnLoad());
    const glm::vec3 p = n.LocalPosition(), s = n.LocalScale();
    const glm::quat q = n.LocalRotation();
    for (float v : {p.x, p.y, p.z, s.x, s.y, s.z, q.w, q.x, q.y, q.z}) out += " " + std::to_string(v);
    for (const Component* c : n.Components()) {
        // A Holder is no Waker, so it gets the "?" first and then its own text: the one on A in
        // kGood reads "[?holder 2.500000 0 1.000000 1 target=C peer=B]".
        out += std::string(" [") + (dynamic_cast<const Waker*>(c) ? "waker" : "?");
        if (const auto* h = dynamic_cast<const Holder*>(c)) {
            // Of Offset only y is printed, and of Colors only the number of entries. A difference
            // in the other values would not show here and needs a check of its own.
            out += "holder " + std::to_string(h->Speed) + " " + std::to_string(h->Count) + " " +
                   std::to_string(h->Offset.y) + " " + std::to_string(h->Colors.size());
            // The name is printed and not the address, because addresses differ from build to
            // build. Old and new content with the same names therefore look alike, and tests that
            // care which node is meant compare pointers besides. An unset reference prints "-".
            out += " target=" + (h->References.Target ? h->References.Target->Name() : std::string("-"));
            out += " peer=" + (h->References.Peer ? h->References.Peer->GetNode().Name() : std::string("-"));
        }
        out += "]";
    }
    out += " {";
    // Goes depth first in child order, so a changed order of siblings changes the text as well.
    for (const Node* child : n.Children()) out += Describe(*child) + ";";
    return out + "}";
}
}  // namespace

// A scene reloaded, and every clone of a template, are built from the description resolved once:
// they come out as the first build from the JSON did, and a fault found only while building
// (a reference into the scene that is not there) still names its place.
TEST(SceneFile, RebuildsAndClonesComeOutAsTheFirstBuildFromTheJson) {
    auto file = SceneFile::Parse(kRich, "rich.json");
    std::vector<std::string> builds;
    // Each pass gets a fresh scene while the file stays the same, so the parsed description is the
    // one thing carried from one build to the next.
    for (int i = 0; i < 3; ++i) {
        Scene scene;
        file->BuildInto(scene);
        std::string all;
        for (const Node* root : scene.Roots()) all += Describe(*root) + "\n";
        builds.push_back(all);
    }
    // Three empty descriptions would also be equal; finding the innermost node shows that the
    // whole tree was built.
    EXPECT_NE(builds[0].find("Grand"), std::string::npos);
    EXPECT_EQ(builds[1], builds[0]);
    EXPECT_EQ(builds[2], builds[0]);

    Scene scene;
    const Template* rich = file->FindTemplate("Rich");
    ASSERT_NE(rich, nullptr);
    const std::string first = Describe(scene.Instantiate(*rich));
    EXPECT_EQ(Describe(scene.Instantiate(*rich)), first);
    // Two clones are in the scene by now, and the last root is the second one, so the checks below
    // look at a repeated build and not at the first.
    const Node& clone = *scene.Roots().back();
    const Holder* h = clone.GetComponent<Holder>();
    ASSERT_NE(h, nullptr);
    EXPECT_FLOAT_EQ(h->Speed, 3.0f);
    EXPECT_EQ(h->Colors.size(), 2u);
    ASSERT_NE(h->References.Target.Get(), nullptr);
    // Target is "Kid/Grand", an instance of Leaf. Leaf authors Count 1 and the instance overrides
    // it with 9.
    EXPECT_EQ(h->References.Target->GetComponent<Holder>()->Count, 9) << "an override inside a template instance";
    // "scale" is authored as the single number 2, which must apply to each axis.
    EXPECT_FLOAT_EQ(clone.LocalScale().y, 2.0f);
    EXPECT_FALSE(clone.Find("Kid")->ActiveSelf());
    EXPECT_TRUE(clone.DontDestroyOnLoad()) << "kept across loads by its child's flag, as for any subtree";

    // Parse accepted the file although /Nowhere does not exist, because a path from the scene's
    // root can only be looked up once there is a scene. The second pass checks that a repeated
    // attempt reports the same place and reason.
    for (int i = 0; i < 2; ++i) {
        try {
            scene.Instantiate(*file->FindTemplate("Lost"));
            // ADD_FAILURE lets the loop go on, where FAIL would return from the test.
            ADD_FAILURE() << "a reference to a missing node was accepted";
        } catch (const AssetError& e) {
            EXPECT_EQ(e.JsonPath(), "/templates/Lost/components/0/References/Target");
            EXPECT_NE(e.Reason().find("/Nowhere"), std::string::npos);
        }
    }
}

// The node list built ahead, a root a frame, while the content it replaces still runs: it comes
// out as a build at the load, from the JSON or from the resolved description, and its references
// (one to a root built after it) point into the new content, never into the old of the same names.
TEST(SceneFile, ABuildAheadComesOutAsABuildAtTheLoadWithItsReferencesInTheNewContent) {
    // The reference description comes from an ordinary build in a scene of its own, which is gone
    // before the builds ahead begin.
    std::string expected;
    {
        Scene fresh;
        SceneFile::Parse(kGood, "good.json")->BuildInto(fresh);
        for (const Node* root : fresh.Roots()) expected += Describe(*root) + "\n";
    }
    // The first pass builds ahead in an empty scene, the second while content with the very same
    // names is running.
    for (const bool loadedBefore : {false, true}) {
        SCOPED_TRACE(loadedBefore);
        auto file = SceneFile::Parse(kGood, "good.json");
        Scene scene;
        AddToSceneList(scene, "good", file);
        Node* oldC = nullptr;
        Holder* oldA = nullptr;
        if (loadedBefore) {
            scene.LoadSceneNow(0);
            oldC = scene.Find("/B/C");
            oldA = scene.Find("/A")->GetComponent<Holder>();
        }
        scene.PrebuildScene(0);
        // kGood has two roots and one is built per frame, so two steps complete it. A is built in
        // the first, before the B it refers to exists.
        for (int i = 0; i < 2; ++i) scene.Step(1.0f / 60.0f);
        EXPECT_TRUE(scene.PrebuiltReady(0));
        // On the pass without earlier content oldC is null, so this also checks that the content
        // built ahead cannot be found yet.
        EXPECT_EQ(scene.Find("/B/C"), oldC);
        if (oldA) {
            EXPECT_EQ(oldA->References.Target.Get(), oldC);
        }
        scene.LoadSceneNow(0);
        std::string built;
        for (const Node* root : scene.Roots()) built += Describe(*root) + "\n";
        EXPECT_EQ(built, expected);
        Holder* h = scene.Find("/A")->GetComponent<Holder>();
        ASSERT_NE(h, nullptr);
        EXPECT_NE(h, oldA);
        ASSERT_NE(scene.Find("/B/C"), nullptr);
        // The descriptions compare names only, so these pointer checks are what tells the new C
        // and B from the old ones.
        EXPECT_EQ(h->References.Target.Get(), scene.Find("/B/C"));
        EXPECT_EQ(h->References.Peer.Get(), scene.Find("/B")->GetComponent<Holder>());
    }
}

// A node list left to the first build fails there, and what it built before the fault goes again
// without waking up; roots already in the scene stay. A bad template still fails at load.
TEST(SceneFile, NodeListCheckedByTheFirstBuildLeavesNothingHalfBuilt) {
    Scene scene;
    // A root from before the build, to show that the cleanup removes only what the failed build
    // added.
    Node& kept = scene.CreateNode("Kept");
    // The fault is in the third root, so A with its child and an instance of T are already built
    // when it is met. Leaving the nodes to the first build is what lets Parse succeed here.
    auto file = SceneFile::Parse(R"({"templates": {"T": {"components": [{"type": "TestWaker"}]}},
      "nodes": [{"name": "A", "components": [{"type": "TestWaker"}], "children": [{"template": "T"}]},
                {"template": "T"},
                {"name": "Bad", "components": [{"type": "TestHolder", "Count": "x"}]}]})",
                                 "list.json", SceneFile::Check::NodesOnFirstBuild);
    g_awake = 0;
    // An open batch holds back each Awake until EndBatch. The half-built nodes have to be gone by
    // then, or closing the batch would wake them and g_awake would not stay 0.
    scene.BeginBatch();  // as a scene load does around its build
    EXPECT_THROW(file->BuildInto(scene), AssetError);
    scene.EndBatch();
    EXPECT_EQ(g_awake, 0) << "a component of the half-built list woke up";
    // Fatal on failure, since front() below needs a root to exist.
    ASSERT_EQ(scene.Roots().size(), 1u);
    EXPECT_EQ(scene.Roots().front(), &kept);
    EXPECT_EQ(scene.Find("/A"), nullptr);

    // The same wrong Count, but inside a template: Parse itself must throw, as only the node list
    // is left for later.
    EXPECT_THROW(SceneFile::Parse(R"({"templates": {"T": {"components": [{"type": "TestHolder", "Count": "x"}]}},
      "nodes": []})", "tpl.json", SceneFile::Check::NodesOnFirstBuild), AssetError);
}

// One faulty file and the error it must give. The name becomes part of the test's name, so it has
// to be unique and made of letters, digits or underscores. The text is a std::string because some
// cases are generated.
struct BadCase {
    const char* name;
    std::string text;
    const char* message;  // expected part of the error
};

// A scene of nodes nested `depth` deep.
std::string NestedNodes(int depth) {
    // A depth of 2 gives {"nodes": [{"children": [{"children": []}]}]}: the first loop opens every
    // level and the second closes them.
    std::string text = R"({"nodes": [)";
    for (int i = 0; i < depth; ++i) text += R"({"children": [)";
    for (int i = 0; i < depth; ++i) text += "]}";
    return text + "]}";
}

// Templates T0 .. T(n-1), each the next one's instance: a chain n templates long.
std::string TemplateChain(int n) {
    std::string text = R"({"templates": {)";
    for (int i = 0; i < n; ++i) {
        // For n = 2 the result is {"templates": {"T0": {"template": "T1"}, "T1": {}}}. The last
        // template refers to nothing, which ends the chain without a cycle.
        text += "\"T" + std::to_string(i) + "\": {";
        if (i + 1 < n) text += "\"template\": \"T" + std::to_string(i + 1) + "\"";
        text += i + 1 < n ? "}, " : "}";
    }
    return text + "}}";
}
class BadSceneFiles : public ::testing::TestWithParam<BadCase> {};
TEST(SceneFile, NestingUpToTheLimitLoads) {
    Scene scene;
    // Exactly the limit must load; the case nodesDeeperThanTheLimit takes one level more and must
    // fail, so the two together pin the boundary.
    SceneFile::Parse(NestedNodes(SceneFile::kMaxNodeDepth), "deep.json")->BuildInto(scene);
    Node* node = scene.Roots().empty() ? nullptr : scene.Roots().front();
    int depth = 0;
    // Follows the first child down and counts a level per node, so a tree cut short would give a
    // smaller depth. With no roots the count stays 0.
    for (; node != nullptr; ++depth) node = node->Children().empty() ? nullptr : node->Children().front();
    EXPECT_EQ(depth, SceneFile::kMaxNodeDepth);
    EXPECT_NO_THROW(SceneFile::Parse(TemplateChain(SceneFile::kMaxNodeDepth), "chain.json"));
}

// Checked in full at load, or with the node list left to the first build: the same error.
TEST_P(BadSceneFiles, RefuseWithFilePathAndReason) {
    for (SceneFile::Check check : {SceneFile::Check::All, SceneFile::Check::NodesOnFirstBuild}) {
        SCOPED_TRACE(check == SceneFile::Check::All ? "checked at load" : "node list checked by the first build");
        try {
            Scene scene;
            // Parse and BuildInto share the try block because, depending on the check, the fault
            // may come from either one.
            SceneFile::Parse(GetParam().text, "bad.json", check)->BuildInto(scene);
            FAIL() << "loaded";
        } catch (const AssetError& e) {
            EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
            // Searching backwards from position 0 can only match at the very start, so this tests
            // for a prefix: the file name must come first in the message.
            EXPECT_EQ(std::string(e.what()).rfind("bad.json: ", 0), 0u) << e.what();
        }
    }
}
// Each expected message is matched as a part of the error, so a case can pin the JSON path, the
// reason or both. The deepNodes case spells its limit out as 256, while its neighbours take theirs
// from kMaxNodeDepth. The lambda at the end turns each case's name into the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    SceneFile, BadSceneFiles,
    ::testing::Values(
        BadCase{"syntax", R"({"nodes": [)", "syntax error"},
        BadCase{"unknownType", R"({"nodes": [{"components": [{"type": "Nope"}]}]})",
                "/nodes/0/components/0/type: unknown component type 'Nope'"},
        BadCase{"unknownField", R"({"nodes": [{"components": [{"type": "TestHolder", "Sped": 1}]}]})",
                "/nodes/0/components/0/Sped: unknown field 'Sped' of TestHolder"},
        BadCase{"wrongType", R"({"nodes": [{"components": [{"type": "TestHolder", "Count": "x"}]}]})",
                "/nodes/0/components/0/Count: expected an integer, got string"},
        BadCase{"vectorSize", R"({"nodes": [{"components": [{"type": "TestHolder", "Offset": [1, 2]}]}]})",
                "/nodes/0/components/0/Offset: expected an array of 3 numbers"},
        BadCase{"vectorElement", R"({"nodes": [{"components": [{"type": "TestHolder", "Offset": [1, 2, "x"]}]}]})",
                "/nodes/0/components/0/Offset/2: expected a number, got string"},
        BadCase{"dangling", R"({"nodes": [{"components": [{"type": "TestHolder", "References": {"Target": "/X"}}]}]})",
                "/nodes/0/components/0/References/Target: no node at '/X'"},
        BadCase{"missingComponent", R"({"nodes": [{"name": "N"}, {"components": [{"type": "TestHolder", "References": {"Peer": "/N"}}]}]})",
                "node '/N' has no TestHolder"},
        BadCase{"missingTemplate", R"({"nodes": [{"components": [{"type": "TestHolder", "Prefab": "@Gone"}]}]})",
                "no template named 'Gone'"},
        BadCase{"badTemplate", R"({"templates": {"T": {"components": [{"type": "TestHolder", "Count": 1.5}]}}})",
                "/templates/T/components/0/Count: expected an integer"},
        BadCase{"numberBeyondDouble", R"({"nodes": [{"position": [9e999, 0, 0]}]})",
                "number out of range: [json.exception.out_of_range.406] number overflow parsing '9e999'"},
        BadCase{"selfTemplate", R"({"templates": {"T": {"children": [{"template": "T"}]}}})",
                "/templates/T: template 'T' contains itself"},
        BadCase{"templateCycle", R"({"templates": {"A": {"children": [{"template": "B"}]}, "B": {"template": "A"}}})",
                "contains itself"},
        // An empty name in the 32nd place once slipped past the limit (scene fuzz target).
        BadCase{"tooManyLayers",
                R"({"layers": ["L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8", "L9", "L10", "L11", "L12", "L13",
                               "L14", "L15", "L16", "L17", "L18", "L19", "L20", "L21", "L22", "L23", "L24", "L25",
                               "L26", "L27", "L28", "L29", "L30", "", "L32", "L33", "L34"]})",
                "at most 32 layers"},
        BadCase{"unknownLayer", R"({"nodes": [{"layer": "Nope"}]})", "/nodes/0/layer: unknown layer 'Nope'"},
        BadCase{"unknownNodeKey", R"({"nodes": [{"nmae": "x"}]})", "/nodes/0/nmae: unknown node key"},
        // Bytes of the file are quoted escaped, never raw to the terminal.
        BadCase{"byteBeyondAscii", "{\"nodes\": [\xff]}", "last read: '\"nodes\": [\\xff'"},
        BadCase{"terminalEscapeInAType", R"({"nodes": [{"components": [{"type": "\u001b[2J"}]}]})",
                "unknown component type '\\x1b[2J'"},
        // Deep nesting once overflowed the stack.
        BadCase{"deepNodes", NestedNodes(20000), "nested more than 256 levels deep"},
        BadCase{"nodesDeeperThanTheLimit", NestedNodes(SceneFile::kMaxNodeDepth + 1),
                "/nodes/0/children/0/children/0/children/0/children/0/children/0/children/0/children/0/children/0"},
        BadCase{"longTemplateChain", TemplateChain(8000), "deep (each template instance counts as a level)"},
        BadCase{"deepTemplateValue",
                R"({"templates": {"T": {"position": )" + std::string(200000, '[') + std::string(200000, ']') + "}}}",
                "/templates/T/position/0/0/0/0/0/0/0"}),
    [](const auto& info) { return std::string(info.param.name); });
