// Package entries: names, markers, reading a file back, and hostile package files.
#include <algorithm>

#include "installer/install.h"
#include "installer/payload.h"
#include "installer_fixture.h"

using namespace kerovan;
using namespace kerovan::installer;
using kerovan::test::InstallerTest;
using kerovan::test::readAll;
using kerovan::test::writeAll;
namespace fs = std::filesystem;

namespace {

size_t countTag(const SelfImage& image, const std::string& tag) {
  return size_t(std::count_if(image.entries().begin(), image.entries().end(),
                              [&](const PayloadEntry& e) { return e.tag == tag; }));
}

} // namespace

TEST_F(InstallerTest, EntriesAreFoundInAnyLetterCaseAndSurviveAWriteAndRead) {
  SelfImage image = loadImage(program);
  std::string error;
  ASSERT_TRUE(image.AppendEntry("ScriptFileName0", "Proj.txt", error));
  ASSERT_TRUE(image.AppendEntry("YourFile1", "one", error));
  ASSERT_TRUE(image.AppendEntry("YourFile10", "ten", error)); // its end marker extends file 1's
  ASSERT_TRUE(image.AppendEntry("empty0", "", error));
  image.setModeByte(kModeInstaller);
  ASSERT_TRUE(image.WriteSelfImage((root / "p").string(), error)) << error;

  const std::string bytes = readAll(root / "p");
  const std::string programBytes = readAll(program);
  EXPECT_EQ(bytes[kModeByteOffset], 'A');
  EXPECT_EQ(bytes.substr(0, 9), programBytes.substr(0, 9));
  EXPECT_EQ(bytes.substr(10, programBytes.size() - 10), programBytes.substr(10));
  EXPECT_NE(bytes.find("SO!#SCRIPTFILENAME0\xB6Proj.txtEO!#SCRIPTFILENAME0"), std::string::npos);

  const SelfImage back = loadImage(root / "p");
  EXPECT_EQ(back.ModeByte(), 'A');
  EXPECT_EQ(back.programLength(), programBytes.size());
  for (const char* name : {"ScriptFileName0", "SCRIPTFILENAME0", "scriptfilename0"})
    EXPECT_EQ(back.ReadEntry(name), "Proj.txt") << name;
  EXPECT_EQ(back.ReadEntry("yourfile1"), "one");
  EXPECT_EQ(back.ReadEntry("YOURFILE10"), "ten");
  EXPECT_EQ(back.ReadEntry("Empty0"), "");
  EXPECT_EQ(back.ReadEntry("YourFile2"), std::nullopt);
  EXPECT_EQ(back.ReadEntry("bad name"), std::nullopt);
}

TEST_F(InstallerTest, AppendingTwiceKeepsOneEntryWithTheSecondContent) {
  SelfImage image = loadImage(program);
  std::string error;
  ASSERT_TRUE(image.AppendEntry("scriptFile0", "first", error));
  ASSERT_TRUE(image.AppendEntry("other", "x", error));
  ASSERT_TRUE(image.AppendEntry("SCRIPTFILE0", "second", error));
  EXPECT_EQ(countTag(image, "SCRIPTFILE0"), 1u);
  EXPECT_EQ(image.entries().back().tag, "SCRIPTFILE0");
  EXPECT_EQ(image.ReadEntry("scriptFile0"), "second");
  EXPECT_TRUE(image.AppendEntry("", "ignored", error)); // an empty name does nothing
  EXPECT_EQ(image.entries().size(), 2u);
}

TEST_F(InstallerTest, RemovingAnAbsentEntryChangesNothingEvenBesideALongerName) {
  SelfImage image = loadImage(program);
  std::string error;
  ASSERT_TRUE(image.AppendEntry("YourFile10", "ten", error));
  ASSERT_TRUE(image.WriteSelfImage((root / "before").string(), error));
  image.RemoveEntry("YourFile1");
  ASSERT_TRUE(image.WriteSelfImage((root / "after").string(), error));
  EXPECT_EQ(readAll(root / "before"), readAll(root / "after"));
  image.RemoveEntry("yourfile10");
  EXPECT_TRUE(image.entries().empty());
}

TEST_F(InstallerTest, ContentHoldingItsOwnEndMarkerIsRefused) {
  SelfImage image = loadImage(program);
  std::string error;
  EXPECT_FALSE(image.AppendEntry("YourFile0", "abcEO!#YOURFILE0xyz", error));
  EXPECT_NE(error.find("end marker"), std::string::npos);
  // A content ending in the start of its marker would end early when read back: "EO!#Z" + the
  // marker "EO!#ZE" holds the marker one character too soon.
  EXPECT_FALSE(image.AppendEntry("ze", "abcEO!#Z", error));
  writeAll(root / "inner", "payload EO!#YOURFILE3 inside");
  EXPECT_FALSE(image.AppendFileEntry("YourFile3", (root / "inner").string(), error));
  EXPECT_NE(error.find("cannot be stored"), std::string::npos);
  EXPECT_TRUE(image.AppendFileEntry("YourFile4", (root / "inner").string(), error)) << error;
  EXPECT_FALSE(image.AppendFileEntry("YourFile5", (root / "missing").string(), error));
}

// A file content far larger than one read piece, its end marker straddling a piece boundary.
TEST_F(InstallerTest, LargeFileEntriesAreReadAcrossPieces) {
  SelfImage image = loadImage(program);
  const uint64_t piece = uint64_t(1) << 20;
  const uint64_t start = readAll(program).size() + startMarker("YourFile0").size();
  std::string big(size_t(3 * piece - start - 5), '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  writeAll(root / "big", big);
  std::string error;
  ASSERT_TRUE(image.AppendFileEntry("YourFile0", (root / "big").string(), error)) << error;
  ASSERT_TRUE(image.AppendEntry("YourFileName0", "big", error));
  ASSERT_TRUE(image.WriteSelfImage((root / "p").string(), error)) << error;
  const SelfImage back = loadImage(root / "p");
  ASSERT_EQ(back.entries().size(), 2u);
  EXPECT_EQ(back.ReadEntry("YourFile0"), big);
  EXPECT_EQ(back.ReadEntry("YourFileName0"), "big");
}

// Loading reads a file about once, also when it is full of near-markers: program bytes crowded
// with start-marker prefixes, and many entries whose contents are crowded with end-marker prefixes
// (a search that went back to the start of its entry, or of the file, would read far more).
TEST_F(InstallerTest, LoadingReadsTheFileAboutOnce) {
  std::string bytes = readAll(program);
  for (int i = 0; i < 150000; ++i) bytes += "SO!#SO!#A"; // near-markers: no 0xB6 after the tag
  std::string content;
  for (int i = 0; i < 2000; ++i) content += "EO!#YOURFILE";
  for (int n = 0; n < 200; ++n)
    bytes += startMarker("YourFile" + std::to_string(n)) + content +
             endMarker("YourFile" + std::to_string(n));
  writeAll(root / "crowded", bytes);
  const SelfImage image = loadImage(root / "crowded");
  ASSERT_EQ(image.entries().size(), 200u);
  EXPECT_EQ(image.ReadEntry("YourFile199"), content);
  EXPECT_LE(image.bytesReadToLoad(), bytes.size() + bytes.size() / 4) << bytes.size();
}

TEST(InstallerPayload, TheProgramsOwnBytesHoldNoCompleteMarker) {
  // The library holds every byte the package code brings into setup, its marker texts included
  // (the end-to-end test checks setup itself).
  std::string error;
  const std::optional<SelfImage> self = SelfImage::LoadSelfImage(KEROVAN_INSTALLER_LIBRARY, error);
  ASSERT_TRUE(self) << error;
  EXPECT_TRUE(self->entries().empty());
  EXPECT_EQ(self->programLength(), std::filesystem::file_size(KEROVAN_INSTALLER_LIBRARY));
}

TEST_F(InstallerTest, HostilePackagesAreRefusedOrHoldNoEntries) {
  const std::string good = "SO!#A\xB6"
                           "contentEO!#A";
  struct Case {
    const char* what;
    std::string tail;    // appended to the program's bytes
    const char* refusal; // part of the message, or null when the file loads
    size_t entries;
  } cases[] = {
      {"end marker missing",
       "SO!#YOURFILE0\xB6"
       "abc",
       "end marker of entry YOURFILE0", 0},
      {"end marker cut short",
       good + "SO!#B\xB6"
              "xyzEO!#",
       "end marker of entry B", 0},
      {"start marker cut short", good + "SO!#YOURFI", "begin no entry", 0},
      {"bytes between entries", good + "junk" + good, "begin no entry", 0},
      {"bytes after the last entry", good + "\n", "begin no entry", 0},
      {"lower-case tag is no marker",
       "SO!#abc\xB6"
       "xEO!#abc",
       nullptr, 0},
      {"overlong tag is no marker", "SO!#" + std::string(65, 'T') + "\xB6", nullptr, 0},
      {"an incomplete marker before the first is program bytes", "SO!#" + good, nullptr, 1},
      {"a good entry", good, nullptr, 1},
  };
  const std::string programBytes = readAll(program);
  for (const Case& c : cases) {
    writeAll(root / "hostile", programBytes + c.tail);
    std::string error;
    const std::optional<SelfImage> image = SelfImage::LoadSelfImage(root / "hostile", error);
    if (c.refusal) {
      EXPECT_FALSE(image) << c.what;
      EXPECT_NE(error.find(c.refusal), std::string::npos) << c.what << ": " << error;
    } else {
      ASSERT_TRUE(image) << c.what << ": " << error;
      EXPECT_EQ(image->entries().size(), c.entries) << c.what;
    }
  }
}

// Entries that are read into memory have a ceiling by their kind; a package with a larger one is
// damaged and refused before anything of it is read, while payload files may be of any size.
TEST_F(InstallerTest, EntriesLargerThanTheirKindEverNeedsMakeAPackageDamaged) {
  const struct {
    const char* name;
    uint64_t size;
    bool refused;
  } cases[] = {
      {"YourFileName0", kMaxNameEntry, false},      {"YourFileName0", kMaxNameEntry + 1, true},
      {"ScriptFileName0", kMaxNameEntry + 1, true}, {"license0", kMaxTextEntry, false},
      {"license0", kMaxTextEntry + 1, true},        {"jpg0", kMaxPictureEntry + 1, true},
      {"bmp1", kMaxPictureEntry + 1, true},         {"MainIcon", kMaxPictureEntry + 1, true},
      {"YourFile0", kMaxPictureEntry + 1, false},
  };
  const std::string script = "Product=P\r\nGUID={0F8FAD5B-D9CB-469F-A165-70867728950E}\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.size));
    SelfImage image = loadImage(program);
    std::string error;
    ASSERT_TRUE(image.AppendEntry(c.name, std::string(size_t(c.size), 'n'), error)) << error;
    ASSERT_TRUE(image.AppendEntry("scriptFile0", script, error));
    const fs::path path = root / "big.run";
    ASSERT_TRUE(image.WriteSelfImage(path.string(), error)) << error;
    const SelfImage package = loadImage(path);
    const std::optional<TPackageInfo> info = readPackage(package, error);
    if (c.refused) {
      EXPECT_FALSE(info);
      EXPECT_EQ(error, "The package \"" + path.string() + "\" is damaged: entry " +
                           entryTag(c.name) + " holds " + std::to_string(c.size) +
                           " bytes, more than such an entry ever needs.");
      EXPECT_EQ(package.ReadEntry(c.name), std::nullopt) << "read into memory all the same";
    } else {
      EXPECT_TRUE(info) << error;
      EXPECT_EQ(package.ReadEntry(c.name)->size(), c.size);
    }
  }
}

// Messages name the file as the user knows it, not the path it was opened through.
TEST_F(InstallerTest, MessagesNameTheShownPath) {
  std::string error;
  EXPECT_FALSE(SelfImage::LoadSelfImage((root / "gone").string(), error, "/opt/Kerovan.run"));
  EXPECT_EQ(error, "Cannot open \"/opt/Kerovan.run\": No such file or directory");
  writeAll(root / "cut", readAll(program) + "SO!#SCRIPTFILE0\xB6"
                                            "abc");
  EXPECT_FALSE(SelfImage::LoadSelfImage((root / "cut").string(), error, "/opt/Kerovan.run"));
  EXPECT_EQ(error,
            "The package \"/opt/Kerovan.run\" is damaged: the end marker of entry SCRIPTFILE0 "
            "is missing.");
}
