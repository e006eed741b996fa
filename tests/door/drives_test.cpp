// Area paths written on DOS: a table of cases, each a small tree of
// directories (the drives' directories), a home directory in it and the
// door table's area paths; for each, where the area is or the message it
// gives, and that nothing is made for an area whose drive has no directory.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "door/DRIVES.h"
#include "platform/dos/dos.h"
#include "doorhome.h"

namespace fs = std::filesystem;

namespace fld = ks::fld;

namespace {

struct Area {
  const char* id;
  const char* path;  // door_path as stored
};

struct Case {
  const char* name;
  std::vector<const char*> dirs;  // below the tree's root
  const char* home;               // below the root
  std::vector<Area> areas;        // the door table; the last one is opened
  const char* option;             // --drive C:=DIR ("" none; %R is the root)
  const char* variable;           // KESTROVA_DRIVES (null: not set)
  const char* dir;                // where the last area is, below the root ("": nowhere)
  const char* message;            // what the message says about it (dir "")
};

const Case kCases[] = {
    {"HomeEndsInTheAreaPath", {"c/KS/AREA1"}, "c/KS", {{"AREA1", "C:\\KS\\AREA1"}}, "", nullptr, "c/KS/AREA1", ""},
    {"MixedCase", {"c/KS/Area1"}, "c/KS", {{"AREA1", "c:\\ks\\AREA1"}}, "", nullptr, "c/KS/Area1", ""},
    {"NoBackslashAfterTheColon", {"c/KS/AREA1"}, "c/KS", {{"AREA1", "C:KS\\AREA1"}}, "", nullptr, "c/KS/AREA1", ""},
    {"DoorAtTheRootOfItsDrive", {"c/AREA1"}, "c", {{"AREA1", "C:\\AREA1"}}, "", nullptr, "c/AREA1", ""},
    {"AnotherDriveWithoutAMapping",
     {"c/KS/AREA1", "d/DOORS/BLITZ"},
     "c/KS",
     {{"AREA1", "C:\\KS\\AREA1"}, {"BLITZ", "D:\\DOORS\\BLITZ"}},
     "",
     nullptr,
     "",
     "Area BLITZ is at D:\\DOORS\\BLITZ: drive D: is not mapped to a directory of this machine. Map the drive "
     "with KESTROVA_DRIVES=\"D:=DIR\" for the full-screen program, or with kssys --drive D:=DIR on the command "
     "line. Nothing was done in this area."},
    {"AnotherDriveMappedByTheOption",
     {"c/KS/AREA1", "d/DOORS/BLITZ"},
     "c/KS",
     {{"AREA1", "C:\\KS\\AREA1"}, {"BLITZ", "D:\\DOORS\\BLITZ"}},
     "d:=%R/d",
     nullptr,
     "d/DOORS/BLITZ",
     ""},
    {"DrivesMappedByTheVariable",
     {"srv/c/KS/AREA1", "mnt/doors/BLITZ"},
     "srv/c/KS",
     {{"AREA1", "C:\\KS\\AREA1"}, {"BLITZ", "D:\\BLITZ"}},
     "",
     "C:=%R/srv/c; D:=%R/mnt/doors",
     "mnt/doors/BLITZ",
     ""},
    {"TheOptionOverTheVariable",
     {"c/KS/AREA1", "d/BLITZ", "e/BLITZ"},
     "c/KS",
     {{"BLITZ", "D:\\BLITZ"}},
     "D:=%R/e",
     "D:=%R/d",
     "e/BLITZ",
     ""},
    {"MappedToADirectoryThatIsNotThere",
     {"c/KS/AREA1"},
     "c/KS",
     {{"BLITZ", "D:\\DOORS\\BLITZ"}},
     "D:=%R/mnt/gone",
     nullptr,
     "",
     "is mapped to %R/mnt/gone (--drive), which is not a directory"},
    {"NetworkPath",
     {"c/KS/AREA1"},
     "c/KS",
     {{"NET", "\\\\SERVER\\SHARE\\KS"}},
     "",
     nullptr,
     "",
     "Area NET is at \\\\SERVER\\SHARE\\KS: it is a network path, which has no directory on this machine."},
    {"BareDriveOnceTheDriveIsKnown",
     {"c/KS/AREA1"},
     "c/KS",
     {{"AREA1", "C:\\KS\\AREA1"}, {"ROOT", "C:"}},
     "",
     nullptr,
     "c",
     ""},
    {"BareDriveAlone", {"c/KS/AREA1"}, "c/KS", {{"ROOT", "C:"}}, "", nullptr, "", "drive C: is not mapped"},
    {"AreasThatDisagree",
     {"c/KS/AREA1", "c/KS/AREA2"},
     "c/KS",
     {{"AREA1", "C:\\KS\\AREA1"}, {"AREA2", "C:\\AREA2"}},
     "",
     nullptr,
     "",
     "the areas disagree about drive C: (AREA1 finds it at %R/c, AREA2 at %R/c/KS)"},
    {"APathOfThisMachineAsAlways", {"c/KS/areas/one"}, "c/KS", {{"ONE", "areas\\one"}}, "", nullptr, "c/KS/areas/one", ""},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string WithRoot(std::string text, const std::string& root) {
  for (std::size_t at; (at = text.find("%R")) != std::string::npos;) text.replace(at, 2, root);
  return text;
}

// Every name below root, with what it is.
std::set<std::string> Tree(const std::string& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    out.insert(e.path().lexically_relative(root).string() + (e.is_directory() ? "/" : ""));
  return out;
}

class DrivePaths : public kstest::Home, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    ks::drives::Forget();
    kstest::Home::SetUp();
  }
};

TEST_P(DrivePaths, ResolveOrSayWhy) {
  const Case& c = GetParam();
  std::string root = home;
  for (const char* d : c.dirs) fs::create_directories(root + "/" + d);
  std::string homeDir = root + "/" + c.home;
  ASSERT_EQ(::chdir(homeDir.c_str()), 0);
  ks::InitCodeBase();
  ks::OpenDoor();
  for (const Area& a : c.areas) kstest::AppendRow(ks::data, {a.id, "", a.path});
  d4close(ks::data);
  // The area's own game table, with its games, where it is.
  std::string want = *c.dir ? root + "/" + c.dir : "";
  if (!want.empty()) {
    kstest::SetArea(c.areas.back().id, want.c_str());
    ks::OpenGame();
    for (int i = 0; i < 3; ++i) kstest::AppendRow(ks::data, {std::to_string(i + 1), "WHITE", "", "BLACK"});
    d4close(ks::data);
  }
  // As the command line takes them: the variable, then the options.
  if (c.variable) {
    ::setenv(ks::drives::kVariable, WithRoot(c.variable, root).c_str(), 1);
    ks::drives::FromEnvironment();
    ::unsetenv(ks::drives::kVariable);
  }
  if (*c.option) {
    ASSERT_FALSE(ks::drives::SetMapping(WithRoot(c.option, root), "--drive")) << c.option;
  }
  // The last area as the area browser makes it current.
  ks::KSRECNO = static_cast<std::int32_t>(c.areas.size());
  ks::ReadDoorPath();
  std::set<std::string> before = Tree(root);

  char dir[ks::kPathSize];
  bool found = ks::AreaDirectory(dir, sizeof dir, false);
  ks::OpenGame();
  long games = d4reccount(ks::data);
  d4close(ks::data);
  ks::data = nullptr;
  ks::OpenPstats();
  bool pstats = ks::psdata != nullptr;
  d4close(ks::psdata);
  ks::OpenPlayerBase();
  d4close(ks::pbdata);
  ks::CreateGameMaster();
  ks::CreateStatsMaster();

  if (!want.empty()) {
    EXPECT_TRUE(found);
    EXPECT_EQ(dos::resolve(dir), want);
    EXPECT_EQ(games, 3) << "the area's own game table";
    EXPECT_TRUE(pstats);
    EXPECT_TRUE(ks::drives::AreaReachable(false));
    EXPECT_EQ(ks::drives::AreaProblem(), "");
  } else {
    EXPECT_FALSE(found);
    EXPECT_EQ(games, 0);
    EXPECT_FALSE(pstats);
    EXPECT_EQ(Tree(root), before) << "nothing is made for the area";
    EXPECT_FALSE(ks::drives::AreaReachable(false));
    std::string said = ks::drives::AreaProblem();
    EXPECT_NE(said.find(WithRoot(c.message, root)), std::string::npos) << said;
    EXPECT_NE(said.find(c.areas.back().path), std::string::npos) << said;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DrivePaths, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// Saving an area writes its DOS path back as it was read, whatever the
// drive table makes of it.
class DriveStored : public kstest::Home {
 protected:
  void SetUp() override {
    ks::drives::Forget();
    kstest::Home::SetUp();
  }
};

TEST_F(DriveStored, WrittenBackAsRead) {
  ks::OpenDoor();
  kstest::AppendRow(ks::data, {"BLITZ", "Blitz", "d:\\Doors\\KS\\BLITZ"});
  d4close(ks::data);
  ks::KSRECNO = 1;
  ks::DoorRecord r;
  ks::ReadDoorRecord(&r, 0);
  EXPECT_STREQ(r.door_path, "d:\\Doors\\KS\\BLITZ");
  EXPECT_EQ(ks::WriteDoorRecord(&r), ks::kRowWritten);
  ks::OpenDoor();
  EXPECT_EQ(kstest::FieldText(ks::data, 1, fld::door::kDoorPath), "d:\\Doors\\KS\\BLITZ" + std::string(60 - 17, ' '));
  d4close(ks::data);
}

// A wrong mapping is a message, and sets nothing.
TEST_F(DriveStored, WrongMappingsAreRefused) {
  for (const char* wrong : {"C", "C:", "C:=", "1:=/x", "C=/x", "CC:=/x"}) {
    ks::Status s = ks::drives::SetMapping(wrong, "--drive");
    EXPECT_TRUE(s) << wrong;
    EXPECT_NE(s.message(), "") << wrong;
  }
  EXPECT_FALSE(ks::drives::SetMappings("C:=/a;;D:=/b;", "x"));
  EXPECT_NE(ks::drives::SetMappings("C:=/a;nonsense", "x").message().find("'nonsense' is not a drive mapping"),
            std::string::npos);
}

}  // namespace
