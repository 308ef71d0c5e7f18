/*
 * Checks the layer rules twice: over the real source tree, where each violation becomes a failure
 * of its own, and over a small made-up tree in a temporary folder that mixes allowed includes with
 * deliberate mistakes. The second run shows that the checker finds such mistakes, so that its
 * silence in the first one means something.
 */
#include "house/include_rules.h"

#include <gtest/gtest.h>

#include <utility>

#include "fakes/file_bytes.h"
#include "fakes/temp_folder.h"

namespace {

using TFound = std::vector<std::pair<std::string, std::string>>;

// Drops the reasons but keeps the order, so one comparison covers both what was found and how it
// is sorted.
TFound FileAndInclude(const std::vector<TIncludeViolation>& violations) {
  TFound found;
  for (const TIncludeViolation& v : violations) found.emplace_back(v.File, v.Include);
  return found;
}

TEST(IncludeRulesTest, TheSourceTreeKeepsItsLayers) {
  for (const TIncludeViolation& v : CheckIncludes(VLM_SOURCE_DIR))
    ADD_FAILURE() << "src/" << v.File << " includes " << v.Include << ": " << v.Reason;
}

TEST(IncludeRulesTest, UpwardIncludesAndOutsideHeadersInTheCoreAreFound) {
  TTempFolder root;
  const auto write = [&root](const std::string& file, const std::string& text) {
    std::filesystem::create_directories((root / file).parent_path());
    WriteBytes(root / file, text);
  };
  for (const char* folder : {"platform", "util", "nodestore", "system", "catalogue", "updates",
                             "playback", "playlists", "controller", "shell"})
    write(std::string(folder) + "/layer.h", "#pragma once\n");
  write("main.cpp", "#include \"shell/layer.h\"\n");
  // The spaces around the # and the comment behind the include must not hide it; the folder's own
  // header and the one of platform pass.
  write("util/upward.cpp",
        "#include \"util/layer.h\"\n#include \"platform/layer.h\"\n"
        "  #  include \"catalogue/layer.h\"  // the deliberate mistake\n");
  // Only the Qt header breaks a rule here: sys/stat.h has a slash but names no layer, and quoted
  // names without a folder pass, even build_settings.h, which this tree does not hold.
  write("catalogue/song.h",
        "#include <string>\n#include <sys/stat.h>\n#include \"nodestore/layer.h\"\n"
        "#include \"layer.h\"\n#include \"build_settings.h\"\n#include <QString>\n");
  write("system/sound.cpp", "#include <gst/gst.h>\n#include <curl/curl.h>\n");
  write("playback/queue.cpp",
        "#include \"catalogue/layer.h\"\n#include \"updates/layer.h\"\n"
        "#include \"playlists/layer.h\"\n");
  write("updates/client.cpp", "#include \"catalogue/layer.h\"\n#include \"playback/layer.h\"\n");
  write("controller/admin.cpp", "#include \"../shell/layer.h\"\n#include <catalogue/layer.h>\n");
  write("adapters/curl_http/curl_http.cpp",
        "#include <curl/curl.h>\n#include \"platform/layer.h\"\n#include \"util/layer.h\"\n"
        "#include \"catalogue/layer.h\"\n");
  write("shell/window.cpp",
        "#include <QWidget>\n#include \"controller/layer.h\"\n#include \"playback/layer.h\"\n");
  write("newlayer/thing.cpp", "#include \"util/layer.h\"\n");

  const std::vector<TIncludeViolation> found = CheckIncludes(root.Path());
  // The two includes of system/sound.cpp come in the order of their lines, gst before curl, not
  // alphabetically.
  EXPECT_EQ(FileAndInclude(found),
            (TFound{
                {"adapters/curl_http/curl_http.cpp", "\"catalogue/layer.h\""},
                {"catalogue/song.h", "<QString>"},
                {"controller/admin.cpp", "\"../shell/layer.h\""},
                {"newlayer/thing.cpp", "\"util/layer.h\""},
                {"playback/queue.cpp", "\"playlists/layer.h\""},
                {"system/sound.cpp", "<gst/gst.h>"},
                {"system/sound.cpp", "<curl/curl.h>"},
                {"updates/client.cpp", "\"playback/layer.h\""},
                {"util/upward.cpp", "\"catalogue/layer.h\""},
            }));
  // Stops on a wrong count, since the indexes below would reach outside a shorter list.
  ASSERT_EQ(found.size(), 9u);
  EXPECT_EQ(found.back().Reason,
            "util may not include catalogue, which is not below it in the layer order");
  EXPECT_EQ(found[0].Reason, "the adapters may include only platform and util, not catalogue");
  EXPECT_EQ(found[2].Reason, "controller is in the core and may not include shell");
  EXPECT_EQ(found[3].Reason, "the folder newlayer has no place in the layer order");
}

}  // namespace
