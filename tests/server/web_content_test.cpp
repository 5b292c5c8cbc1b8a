/*
 * Checks what is served for a web path and where it comes from: a built-in resource first, then a
 * file in a folder found from the executable's location. The first two tests call the functions
 * with no override set. The fixture's tests name a made-up executable deep in a temporary tree,
 * and one also replaces the resources by a map; both overrides outlive a single test, so TearDown
 * clears them.
 */
#include "server/web_content.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/environment.h"
#include "support/temp_dir.h"

namespace trelvik {
namespace {

using testing::TempDir;

// The parent folders are made first because a stream creates none. Binary mode keeps the bytes as
// given, and an empty text still leaves a file, which is enough to make its folder exist.
void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(WebContent, ServesTheBuiltInFilesWithoutByteOrderMark) {
  struct Case {
    const char* path;
    const char* type;
    const char* contains;
  } cases[] = {
      {"/", "text/html; charset=utf-8", "<!DOCTYPE html>"},
      {"/index.html", "text/html; charset=utf-8", "app.js"},
      {"/INDEX.HTML", "text/html; charset=utf-8", "app.css"},
      {"/App.Js", "text/javascript; charset=utf-8", "use strict"},
      {"/app.css", "text/css; charset=utf-8", "body"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TWmsHttpResponse response;
    ASSERT_TRUE(ServeWebFile(c.path, response));
    EXPECT_EQ(response.Status, 200);
    EXPECT_EQ(response.ContentType, c.type);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(response.Body.rfind("\xEF\xBB\xBF", 0), std::string::npos);
    EXPECT_NE(response.Body.find(c.contains), std::string::npos);
    EXPECT_EQ(HeaderValue(response.Headers, "Cache-Control"), "no-cache");
    EXPECT_EQ(HeaderValue(response.Headers, "X-Content-Type-Options"), "nosniff");
  }
  TWmsHttpResponse response;
  for (const char* path : {"/web/app.js", "/favicon.ico", "/index.htm", "", "/app.js/"})
    EXPECT_FALSE(ServeWebFile(path, response)) << path;
}

TEST(StripBom, RemovesOnlyALeadingMarkBeforeContent) {
  EXPECT_EQ(StripBom("\xEF\xBB\xBFx"), "x");
  EXPECT_EQ(StripBom("\xEF\xBB\xBF"), "");
  // Two of the mark's three bytes are no mark and stay.
  EXPECT_EQ(StripBom("\xEF\xBB"), "\xEF\xBB");
  EXPECT_EQ(StripBom("x\xEF\xBB\xBF"), "x\xEF\xBB\xBF");
}

class WebFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Above bin lie d, c, b and a, the four folders still searched; the temporary root is the
    // fifth. The executable itself is never created.
    exe_ = root_.Path() / "a" / "b" / "c" / "d" / "bin" / "Trelvik";
    std::filesystem::create_directories(exe_.parent_path());
    SetRunningExecutableForTesting(exe_.string());
  }
  void TearDown() override {
    SetRunningExecutableForTesting("");
    SetWebResourcesForTesting(std::nullopt);
  }
  TempDir root_;
  std::filesystem::path exe_;
};

TEST_F(WebFolderTest, LooksBesideTheExecutableThenUpToFourFoldersAbove) {
  std::filesystem::path bin = exe_.parent_path();
  // The default is the same path as a real find beside the executable, so the result alone does
  // not tell whether the folder exists.
  EXPECT_EQ(WebFolder(), (bin / "web").string());  // nothing found
  WriteText(root_.Path() / "WmsTerminal" / "web" / "x", "");  // five levels up: too far
  EXPECT_EQ(WebFolder(), (bin / "web").string());
  WriteText(root_.Path() / "a" / "WmsTerminal" / "web" / "x", "");
  EXPECT_EQ(WebFolder(), (root_.Path() / "a" / "WmsTerminal" / "web").string());
  // In one and the same folder, Base/WmsTerminal/web goes before WmsTerminal/web.
  WriteText(root_.Path() / "a" / "Base" / "WmsTerminal" / "web" / "x", "");
  EXPECT_EQ(WebFolder(), (root_.Path() / "a" / "Base" / "WmsTerminal" / "web").string());
  WriteText(bin / "c" / "WmsTerminal" / "web" / "x", "");  // below: never looked at
  WriteText(bin.parent_path() / "WmsTerminal" / "web" / "x", "");
  EXPECT_EQ(WebFolder(), (bin.parent_path() / "WmsTerminal" / "web").string());
  WriteText(bin / "web" / "x", "");
  EXPECT_EQ(WebFolder(), (bin / "web").string());
}

TEST_F(WebFolderTest, ReadsAFileOnlyWhenTheResourceIsMissing) {
  WriteText(exe_.parent_path() / "web" / "app.js", "\xEF\xBB\xBF" "z dysku");
  WriteText(exe_.parent_path() / "web" / "index.html", "strona z dysku");
  // The map holds the index alone, so the script and the style sheet count as missing resources.
  SetWebResourcesForTesting(std::map<std::string, std::string>{{"WMSWEB_INDEX", "\xEF\xBB\xBFwbudowana"}});
  TWmsHttpResponse response;
  ASSERT_TRUE(ServeWebFile("/", response));
  EXPECT_EQ(response.Body, "wbudowana");
  ASSERT_TRUE(ServeWebFile("/app.js", response));
  EXPECT_EQ(response.Body, "z dysku");
  EXPECT_EQ(response.ContentType, "text/javascript; charset=utf-8");
  EXPECT_FALSE(ServeWebFile("/app.css", response));  // neither resource nor file
}

}  // namespace
}  // namespace trelvik
