// The export settings component: defaults, the field markers' base, and its registration.
#include "utils/PNGStudio.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "engine/Registry.h"
#include "engine/Scene.h"
#include "utils/FieldAttributes.h"

namespace {
// Adds a PNGStudio to a fresh node, reads its defaults, where an unset Container tests as false,
// and then looks up the type and its fields in the registry by their name strings.
TEST(PNGStudio, CarriesOnlyItsSettingsWithTheirDefaults) {
    engine::Scene scene;
    PNGStudio& studio = scene.CreateNode("studio").AddComponent<PNGStudio>();
    EXPECT_EQ(studio.width, 2048);
    EXPECT_EQ(studio.height, 2048);
    EXPECT_FALSE(studio.useScreenSize);
    EXPECT_FALSE(studio.Container);
    EXPECT_STREQ(PNGStudio::PATH, "./Assets/RenderingExport/PNGStudio");
    // Checked while compiling, so a changed base class stops the build instead of failing the run.
    static_assert(std::is_base_of_v<engine::PropertyAttribute, SceneAttribute>);
    static_assert(std::is_base_of_v<engine::PropertyAttribute, ReadOnlyAttribute>);

    const engine::ComponentTypeInfo* info = engine::Registry::Find("PNGStudio");
    ASSERT_NE(info, nullptr);
    for (const char* f : {"width", "height", "useScreenSize", "Container"}) EXPECT_NE(info->FindField(f), nullptr) << f;
}
}  // namespace
