#include "interactive/file_list.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/scratch_dir.h"

namespace tovi {
namespace {

using testing::ScratchDir;

// The content is no picture, so a file listed here was chosen by its name alone.
void touch(const ScratchDir& dir, const std::string& name) { std::ofstream(dir.file(name)) << "x"; }


using Files = std::vector<std::string>;

TEST(BuildFileList, ListsPicturesOfADirectoryInByteOrder) {
  ScratchDir dir("tovi-listing");
  for (const char* name :
       {"b.PNG", "a.jpg", "Z.png", "notes.txt", ".hidden.png", ".png", "photo.JPEG",
        "archive.png.gz", "x.webp", "y.GIF", "z.bmp", "noext", "tiff.tif", "m.avif", "m.HEIC",
        "m.heif", "m.Jxl", "m.svg", "m.SVGZ", "m.tiff", "m.svg.gz", "q.QOI", "q.qoi.txt"}) {
    touch(dir, name);
  }
  // The name fits but the entry is a directory, so it must be missing from the list, while the
  // link to it below is kept.
  std::filesystem::create_directory(dir.file("sub.png"));
  // A link counts as what it is, not what it points to.
  std::filesystem::create_directory_symlink(dir.file("sub.png"), dir.file("link.png"));
  // Byte order puts '.' before capitals and capitals before small letters, so m.SVGZ comes ahead
  // of m.avif.
  const Files expected = {dir.file(".hidden.png"), dir.file(".png"),   dir.file("Z.png"),
                          dir.file("a.jpg"),       dir.file("b.PNG"),  dir.file("link.png"),
                          dir.file("m.HEIC"),      dir.file("m.Jxl"),  dir.file("m.SVGZ"),
                          dir.file("m.avif"),      dir.file("m.heif"), dir.file("m.svg"),
                          dir.file("photo.JPEG"),  dir.file("q.QOI"),  dir.file("x.webp"),
                          dir.file("y.GIF"),       dir.file("z.bmp")};
  const FileListing listing = buildFileList({dir.path()});
  EXPECT_EQ(listing.error, "");
  EXPECT_EQ(listing.files, expected);

  // The joined paths come out clean however the directory was written.
  const std::string name = dir.path().substr(dir.path().rfind('/') + 1);
  // The doubled slash, the dot and the trailing slash must all vanish for the paths to match. This
  // relies on the scratch directory lying directly under /tmp.
  const FileListing messy = buildFileList({"/tmp//./" + name + "/"});
  EXPECT_EQ(messy.files, expected);
}

TEST(BuildFileList, TakesArgumentsAsTheyAreUnlessOneDirectory) {
  ScratchDir dir("tovi-listing");
  touch(dir, "a.png");
  // Several arguments: no expansion, no filter, their order.
  EXPECT_EQ(buildFileList({"z.txt", dir.path(), "a.png"}).files,
            (Files{"z.txt", dir.path(), "a.png"}));
  // One argument that is not a directory, whether it exists or not.
  EXPECT_EQ(buildFileList({dir.file("a.png")}).files, Files{dir.file("a.png")});
  // The doubled slash stays: only paths joined from a directory listing are cleaned.
  EXPECT_EQ(buildFileList({"missing//x.gif"}).files, Files{"missing//x.gif"});
  EXPECT_TRUE(buildFileList({}).files.empty());
  // A directory with no pictures.
  std::filesystem::remove(dir.file("a.png"));
  touch(dir, "readme");
  // Finding nothing is not an error; the list and the message are both empty.
  const FileListing empty = buildFileList({dir.path()});
  EXPECT_TRUE(empty.files.empty());
  EXPECT_EQ(empty.error, "");
}

TEST(HasImageExtension, TakesTheLastDotInAnyCase) {
  for (const char* yes : {"a.jpg", "a.JPG", "a.jpeg", "a.Png", "a.gif", "a.bmp", "a.webp", ".png",
                          "x.tar.png", "..png", "a.avif", "a.AVIF", "a.heic", "a.HeIf", "a.jxl",
                          "a.svg", "a.svgz", ".SVGZ", "a.qoi", "a.QoI"}) {
    EXPECT_TRUE(hasImageExtension(yes)) << yes;
  }
  // Near misses: a letter short (a.pn), a letter over (a.avifs), a trailing space, no dot at all,
  // and a picture extension that is not the last one.
  for (const char* no : {"a.png.gz", "png", "a.tif", "a.tiff", "a.", "a", "a.jpg ", "a.pn", "",
                         "a.svg.gz", "a.av", "a.avifs", "a.jx", "a.hei", "a.svgzz", "a.qo",
                         "a.qoif", "a.svg "}) {
    EXPECT_FALSE(hasImageExtension(no)) << no;
  }
}

TEST(CleanPath, RemovesRedundantElements) {
  // The cleaning works on the text alone. A ".." removes the element before it, so "../a/b/.."
  // gives "../a"; a leading one has nothing to remove and stays, except after the root, where it
  // is dropped. When nothing is left the result is ".".
  const std::pair<const char*, const char*> cases[] = {
      {"dir/a.png", "dir/a.png"},
      {"dir//a.png", "dir/a.png"},
      {"./dir/./a.png", "dir/a.png"},
      {"dir/", "dir"},
      {"/", "/"},
      {"//x//", "/x"},
      {"", "."},
      {".", "."},
      {"a/../b", "b"},
      {"../a/b/..", "../a"},
      {"/../a", "/a"},
      {"a/..", "."},
      {"../../x", "../../x"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(cleanPath(in), out) << in;
}

// Past a symbolic link ".." leads to the parent of the link's target: the
// listed paths keep such a pair for the system to resolve, and so name the
// files that were listed, not same-named ones beside the link.
TEST(BuildFileList, PathsThroughALinkNameTheListedFiles) {
  ScratchDir dir("tovi-listing");
  namespace fs = std::filesystem;
  fs::create_directories(dir.file("real/sub"));
  fs::create_directories(dir.file("other"));
  touch(dir, "real/a.png");
  touch(dir, "real/b.png");
  touch(dir, "other/a.png");
  fs::create_directory_symlink("../real/sub", dir.file("other/s"));

  const FileListing listing = buildFileList({dir.file("other/s/..")});
  EXPECT_EQ(listing.error, "");
  ASSERT_EQ(listing.files, (Files{dir.file("other/s/../a.png"), dir.file("other/s/../b.png")}));
  EXPECT_TRUE(fs::equivalent(listing.files[0], dir.file("real/a.png")));
  EXPECT_TRUE(fs::equivalent(listing.files[1], dir.file("real/b.png")));

  // Without a link the pair goes, as before.
  EXPECT_EQ(buildFileList({dir.file("real/sub/..")}).files,
            (Files{dir.file("real/a.png"), dir.file("real/b.png")}));

  const std::pair<std::string, std::string> cases[] = {
      {"real/sub/../a.png", "real/a.png"},
      {"other/s/../a.png", "other/s/../a.png"},
      {"other/s/./..//a.png", "other/s/../a.png"},
      {"other/s/sub2/../..", "other/s/sub2/../.."},  // sub2 is missing: the system decides
      {"real/a.png/..", "real/a.png/.."},            // not a directory
      {"real/sub/../../other/s/..", "other/s/.."},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(cleanPathOnDisk(dir.file(in)), dir.file(out)) << in;
  }
  EXPECT_EQ(cleanPathOnDisk("../x"), "../x");
}

// Trailing slashes are ignored, so "/x/y/" gives "y"; a path of slashes alone gives "/", and an
// empty one ".".
TEST(BaseName, IsTheLastElement) {
  const std::pair<const char*, const char*> cases[] = {
      {"dir/a.png", "a.png"}, {"a.png", "a.png"}, {"/x/y/", "y"}, {"/", "/"},
      {"///", "/"},           {"", "."},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(baseName(in), out) << in;
}

}  // namespace
}  // namespace tovi
