// The least work that gives the recalculation's result on the benchmark's
// homes: every input table read once with plain reads, every move file
// looked at once (one listing per area directory, one stat per file),
// everything computed in memory, and pstats, player and rbase written once
// each with their indexes built in bulk. It writes into an output folder,
// not the home, so that its tables can be compared with the program's.
//
// With threads > 1 it is the floor of the run instead: the same
// computation, its I/O (the listings, the stats of the move files and the
// reads of the tables) done first on a pool of threads, areas and chunks of
// move files in turn, as fast as the machine lets it be done.
//
// It holds to what the benchmark's homes are (names without NUL bytes, no
// rows marked deleted, no two areas sharing a directory, every name of a
// game with a player row); the program holds to every home.
#include "limit.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "maint/MAINT.h"
#include "maint/MAINTUTIL.h"
#include "platform/dos/dos.h"
#include "platform/table/fileio.h"
#include "platform/table/keysort.h"
#include "platform/table/mdx.h"

namespace bench {

namespace {

// A table held as one block of bytes; rows are found by arithmetic, and field offsets count from
// the row's start, with the deletion flag at 0.
struct Dbf {
  std::vector<char> bytes;  // the whole file
  int head = 0, width = 0;
  long count = 0;
  std::unordered_map<std::string, std::pair<int, int>> fields;  // offset, width
  // Counts rows from 0. Valid only for a table read whole: after a header-only read the later rows
  // are not in memory.
  char* row(long i) { return bytes.data() + head + static_cast<std::size_t>(i) * static_cast<std::size_t>(width); }
  // A missing field comes back as {0, 0}. Width 0 tells it apart, as offset 0 is the deletion
  // flag.
  std::pair<int, int> field(const char* name) const {
    auto it = fields.find(name);
    return it == fields.end() ? std::pair<int, int>{0, 0} : it->second;
  }
};

// Reads the file (its header only when headOnly: the rows then come through
// Rows()).
bool Read(const std::string& path, Dbf* d, bool headOnly = false) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  ::fstat(fd, &st);
  // The header length is a 16-bit number, at most 65,535, so 64 KiB holds any header in full.
  d->bytes.resize(static_cast<std::size_t>(headOnly ? std::min<long long>(st.st_size, 64 * 1024) : st.st_size));
  std::size_t got = 0;
  // A read may return less than asked, so it goes on until the block is full, the file ends or an
  // error comes.
  while (got < d->bytes.size()) {
    ssize_t n = ::pread(fd, d->bytes.data() + got, d->bytes.size() - got, static_cast<off_t>(got));
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Read as unsigned bytes: a negative char would spread its sign into the higher bytes of the
  // sums below.
  const auto* b = reinterpret_cast<const unsigned char*>(d->bytes.data());
  d->count = static_cast<long>(b[4] | b[5] << 8 | b[6] << 16 | static_cast<unsigned>(b[7]) << 24);
  d->head = b[8] | b[9] << 8;
  d->width = b[10] | b[11] << 8;
  // Fields begin after the deletion flag, and each one starts where the widths before it end: a
  // first field of 20 bytes puts the second at 21.
  int offset = 1;
  // Descriptors are 32 bytes each from byte 32 up to the 0x0D; the name takes up to 11 bytes and
  // byte 16 holds the width.
  for (int at = 32; at + 32 <= d->head && b[at] != 0x0D; at += 32) {
    std::string name(reinterpret_cast<const char*>(b + at), strnlen(reinterpret_cast<const char*>(b + at), 11));
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    d->fields[name] = {offset, b[at + 16]};
    offset += b[at + 16];
  }
  return true;
}

// Every row of the file, a chunk at a time.
template <typename Fn>
void Rows(const std::string& path, const Dbf& d, Fn fn) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // Whole rows only, so none is split between two reads: at width 90 that is 2912 rows, 262,080
  // bytes.
  std::size_t per = 256 * 1024 / static_cast<std::size_t>(d.width);
  std::vector<char> buf(per * static_cast<std::size_t>(d.width));
  for (long at = 0; at < d.count;) {
    long n = std::min<long>(static_cast<long>(per), d.count - at);
    ssize_t got = ::pread(fd, buf.data(), static_cast<std::size_t>(n * d.width),
                          static_cast<off_t>(d.head + at * d.width));
    if (got != n * d.width) break;
    // The row pointer is good only during the call, because the next chunk overwrites the buffer.
    for (long i = 0; i < n; ++i) fn(at + i, buf.data() + i * d.width);
    at += n;
  }
  ::close(fd);
}

// The file with the header of `like`, the rows given, today's date.
bool Write(const std::string& path, const Dbf& like, const std::vector<char>& rows, long n) {
  // The copied header keeps the field list and the row width, so the rows given must have like's
  // layout. Only the date and the row count change.
  std::vector<char> out(like.bytes.begin(), like.bytes.begin() + like.head);
  dos::Date t = dos::today();
  out[1] = static_cast<char>(t.year - 1900);
  out[2] = static_cast<char>(t.month);
  out[3] = static_cast<char>(t.day);
  // Low byte first: 300 rows are stored as 0x2C, 0x01, 0, 0.
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  out.insert(out.end(), rows.begin(), rows.begin() + n * like.width);
  out.push_back(0x1A);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // A short write counts as failure, yet the file is closed either way.
  bool ok = ::write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size());
  return ::close(fd) == 0 && ok;
}

// Its index, built in bulk: the name key of every row.
bool WriteIndex(const std::string& path, const char* base, const std::vector<char>& rows, long n, int width,
                int keyAt) {
  ks::table::KeySorter keys;
  keys.init(20, 0);
  keys.reserve(static_cast<std::size_t>(n));
  // Index entries count rows from 1 while the buffer counts from 0; keyAt is the name's offset
  // within a row.
  for (long i = 0; i < n; ++i) keys.put(static_cast<std::uint32_t>(i + 1), &rows[static_cast<std::size_t>(i * width + keyAt)], nullptr);
  keys.sort();
  ks::table::TagSpec tag;
  tag.name = base;
  tag.expression = "NAME";
  tag.keyLen = 20;
  tag.baseName = base;
  ::unlink(path.c_str());
  ks::table::io::File f;
  // Here a nonzero result means failure, for create and for writeImage alike, which is why the
  // last line turns its answer round.
  if (f.create(path)) return false;
  return !ks::table::MdxFile::writeImage(f, tag, keys);
}

// 20-byte names to row numbers (the first row of each name), open
// addressing over a copy of the names.
class NameMap {
 public:
  // Goes on from the hashed slot to the next until the name or an empty slot turns up; -1 means
  // not there. It ends because add keeps at least half of the slots empty.
  long find(const char* k) const {
    if (slot_.empty()) return -1;
    // The slot count is a power of two (1024, then doubled), so the mask does the work of a
    // remainder.
    for (std::size_t at = hash(k) & (slot_.size() - 1);; at = (at + 1) & (slot_.size() - 1)) {
      if (slot_[at] < 0) return -1;
      if (std::memcmp(&keys_[static_cast<std::size_t>(slot_[at]) * 20], k, 20) == 0) return val_[static_cast<std::size_t>(slot_[at])];
    }
  }
  // A name already there keeps its first value, which gives the first row of a repeated name.
  void add(const char* k, long v) {  // when not there
    // Grows before more than half is used: 512 names fit in 1024 slots, and the 513th makes it
    // 2048. The first add on an empty map also passes here and gets its 1024.
    if ((val_.size() + 1) * 2 > slot_.size()) grow();
    std::size_t at = hash(k) & (slot_.size() - 1);
    while (slot_[at] >= 0) {
      if (std::memcmp(&keys_[static_cast<std::size_t>(slot_[at]) * 20], k, 20) == 0) return;
      at = (at + 1) & (slot_.size() - 1);
    }
    slot_[at] = static_cast<long>(val_.size());
    keys_.insert(keys_.end(), k, k + 20);
    val_.push_back(v);
  }

 private:
  // Takes the 20 bytes as 8, 8 and 4; memcpy is used because a name inside a row may lie at any
  // address. The last shift brings high bits down to where the mask looks.
  static std::size_t hash(const char* k) {
    std::uint64_t a, b;
    std::uint32_t c;
    std::memcpy(&a, k, 8);
    std::memcpy(&b, k + 8, 8);
    std::memcpy(&c, k + 16, 4);
    std::uint64_t h = (a ^ (b * 0x9E3779B97F4A7C15ull) ^ c) * 0xBF58476D1CE4E5B9ull;
    return static_cast<std::size_t>(h ^ (h >> 31));
  }
  // Places the entries again by their new hash positions. The stored names all differ, so an empty
  // slot is enough and no names are compared.
  void grow() {
    std::vector<long> fresh(slot_.empty() ? 1024 : slot_.size() * 2, -1);
    for (std::size_t i = 0; i < val_.size(); ++i) {
      std::size_t at = hash(&keys_[i * 20]) & (fresh.size() - 1);
      while (fresh[at] >= 0) at = (at + 1) & (fresh.size() - 1);
      fresh[at] = static_cast<long>(i);
    }
    slot_.swap(fresh);
  }
  // Holds entry numbers, -1 for empty. Entry i has its name at keys_[i * 20] and its value at
  // val_[i], so growing moves neither.
  std::vector<long> slot_;
  std::vector<char> keys_;
  std::vector<long> val_;
};

// Fills the whole field: text too long is cut, short text is padded with blanks, and an empty text
// blanks it. No NUL is written into the row.
void Put(char* row, std::pair<int, int> f, const char* text) {
  std::size_t n = std::min(std::strlen(text), static_cast<std::size_t>(f.second));
  std::memcpy(row + f.first, text, n);
  std::memset(row + f.first + n, ' ', static_cast<std::size_t>(f.second) - n);
}

int Num(const char* row, std::pair<int, int> f) {
  char t[16];
  std::memcpy(t, row + f.first, static_cast<std::size_t>(f.second));
  t[f.second] = '\0';
  return ks::fields::Int16Of(t);
}

std::int16_t PutNum(char* row, std::pair<int, int> f, long v) {
  char t[24];
  *std::to_chars(t, t + sizeof t - 1, v).ptr = '\0';
  Put(row, f, t);
  return static_cast<std::int16_t>(Num(row, f));
}

// A game to rate: its order key as a number of the same order (9 blanks
// or digits, base 11) and its place, the two player rows, the outcome.
struct Collected {
  // The order key is in the upper 32 bits and the place of collection in the lower, so games with
  // equal keys keep that place and no two compare equal.
  std::uint64_t order;
  // The row number has the low 30 bits of black, the outcome the top two; player rows must
  // therefore stay below 1,073,741,824.
  std::uint32_t white, black;  // black | outcome << 30
};

// A blank counts 0 and the digits 1 to 10, so a blank sorts before "0" as it does in text. Seven
// blanks and "12" give 2 * 11 + 3 = 25. The largest result, 11^9 - 1, fits in 32 bits.
std::uint64_t Order(const char* key) {
  std::uint64_t v = 0;
  for (int i = 0; i < 9; ++i) v = v * 11 + (key[i] == ' ' ? 0 : static_cast<unsigned>(key[i] - '0') + 1);
  return v;
}

}  // namespace

bool LeastWork(const std::string& home, const std::string& out, unsigned threads) {
  Dbf rbase, player, door;
  if (!Read(dos::resolve(home + "/RBASE.DBF"), &rbase) || !Read(dos::resolve(home + "/PLAYER.DBF"), &player) ||
      !Read(dos::resolve(home + "/KSDOOR.DBF"), &door)) {
    std::fprintf(stderr, "limit: the home's tables cannot be read\n");
    return false;
  }
  auto rName = rbase.field("NAME"), rRating = rbase.field("RATING");
  NameMap inRbase;
  for (long i = 0; i < rbase.count; ++i) {
    char* r = rbase.row(i);
    for (int k = 0; k < 20; ++k)
      if (r[rName.first + k] >= 'a' && r[rName.first + k] <= 'z') r[rName.first + k] = static_cast<char>(r[rName.first + k] - 32);
    inRbase.add(r + rName.first, i);
  }

  auto pName = player.field("NAME"), pRating = player.field("RATING"), pClass = player.field("RATE_CLASS"),
       pWins = player.field("WINS"), pLosses = player.field("LOSSES"), pDraws = player.field("DRAWS"),
       pAcc = player.field("ACCESSES"), pStatus = player.field("STATUS"), pDoorId = player.field("DOORID"),
       pDesc = player.field("DOORDESC");
  int W = player.width;
  std::vector<char> players(player.bytes.begin() + player.head,
                            player.bytes.begin() + player.head + player.count * W);
  NameMap who;
  for (long i = 0; i < player.count; ++i) {
    char* r = &players[static_cast<std::size_t>(i * W)];
    who.add(r + pName.first, i);
    std::string rating = "1500";
    char cls[2] = "P";
    long b = inRbase.find(r + pName.first);
    if (b >= 0) {
      rating.assign(rbase.row(b) + rRating.first, 4);
      int v = ks::fields::Int16Of(rating.c_str());
      if (v < 1000) rating = "1500", v = 1500;
      cls[0] = ks::maint::RatingClassLetter(v);
    }
    Put(r, pRating, rating.c_str());
    Put(r, pClass, cls);
    Put(r, pWins, "");
    Put(r, pLosses, "");
    Put(r, pDraws, "");
    Put(r, pAcc, "");
    Put(r, pStatus, "");
    Put(r, pDoorId, "");
    Put(r, pDesc, "NOT ONLINE");
  }
  long nPlayers = player.count;
  auto playerOf = [&](const char* name) {
    long p = who.find(name);
    if (p >= 0) return p;
    players.resize(players.size() + static_cast<std::size_t>(W), ' ');
    char* r = &players[static_cast<std::size_t>(nPlayers * W)];
    std::memcpy(r + pName.first, name, 20);
    Put(r, pRating, "1500");
    Put(r, pClass, "P");
    who.add(name, nPlayers);
    return nPlayers++;
  };

  // What the run reads of each area, before it is computed.
  struct Area {
    std::string id, dir, gamePath;
    bool rated = false;
    Dbf pstats, pbase, game;
    std::vector<std::string> names;  // by game row: its move file, "" for none
    std::vector<std::pair<std::uint16_t, std::uint16_t>> stamp;
    std::vector<char> has;
    int dfd = -1;
  };
  auto dId = door.field("DOOR_ID"), dPath = door.field("DOOR_PATH"), dStyle = door.field("RATE_STYLE");
  std::vector<Area> areas(static_cast<std::size_t>(door.count));
  for (long a = 0; a < door.count; ++a) {
    Area& A = areas[static_cast<std::size_t>(a)];
    const char* d = door.row(a);
    std::string path(d + dPath.first, static_cast<std::size_t>(dPath.second));
    A.id.assign(d + dId.first, static_cast<std::size_t>(dId.second));
    while (!A.id.empty() && A.id.back() == ' ') A.id.pop_back();
    while (!path.empty() && path.back() == ' ') path.pop_back();
    A.dir = dos::resolve(home + "/" + path);
    A.rated = d[dStyle.first] != 'C';
  }
  // An area's tables and its move-file listing (the names of the files of
  // its game rows: "N.ksg" when there, else the first spelling of it in
  // another case, as the program takes them).
  auto readArea = [&](Area& A) {
    Read(dos::resolve(A.dir + "/PSTATS.DBF"), &A.pstats);
    Read(dos::resolve(A.dir + "/PBASE.DBF"), &A.pbase);
    A.gamePath = dos::resolve(A.dir + "/" + A.id + ".DBF");
    Read(A.gamePath, &A.game, true);
    if (threads > 1) {
      // The floor reads the rows here, on its thread, into the page cache;
      // the computation takes them from there a chunk at a time.
      int fd = ::open(A.gamePath.c_str(), O_RDONLY | O_CLOEXEC);
      std::vector<char> buf(1 << 20);
      for (off_t at = 0; fd >= 0 && ::pread(fd, buf.data(), buf.size(), at) > 0; at += static_cast<off_t>(buf.size())) {
      }
      if (fd >= 0) ::close(fd);
    }
    if (!A.rated || A.game.width == 0) return;
    long n = A.game.count;
    A.names.assign(static_cast<std::size_t>(n) + 1, std::string());
    A.stamp.assign(static_cast<std::size_t>(n) + 1, {0, 0});
    A.has.assign(static_cast<std::size_t>(n) + 1, 0);
    A.dfd = ::open(A.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (A.dfd < 0) return;
    if (DIR* dd = ::fdopendir(::dup(A.dfd))) {
      while (dirent* e = ::readdir(dd)) {
        char* end = nullptr;
        long k = std::strtol(e->d_name, &end, 10);
        if (k < 1 || k > n || e->d_name[0] < '1' || e->d_name[0] > '9' || strcasecmp(end, ".ksg") != 0) continue;
        std::string& name = A.names[static_cast<std::size_t>(k)];
        if (std::strcmp(end, ".ksg") == 0 || name.empty()) name = e->d_name;
      }
      ::closedir(dd);
    }
  };
  // The stats of game rows from..to-1 of an area, in game order: the files
  // were made in that order, so their inodes are read in the order they lie.
  auto statArea = [&](Area& A, long from, long to) {
    for (long k = from; k < to; ++k) {
      const std::string& name = A.names[static_cast<std::size_t>(k)];
      if (name.empty()) continue;
      struct stat st;
      if (::fstatat(A.dfd, name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode)) {
        dos::dosStamp(st.st_mtime, &A.stamp[static_cast<std::size_t>(k)].first, &A.stamp[static_cast<std::size_t>(k)].second);
        A.has[static_cast<std::size_t>(k)] = 1;
      }
    }
  };
  constexpr long kChunk = 2048;
  if (threads <= 1) {
    for (Area& A : areas) {
      readArea(A);
      statArea(A, 1, static_cast<long>(A.names.size()));
    }
  } else {
    // Areas first (tables and listing), then chunks of stats: each thread
    // takes the next task there is.
    std::atomic<std::size_t> nextArea{0};
    auto pass = [&](auto&& fn) {
      std::vector<std::thread> pool;
      for (unsigned t = 0; t < threads; ++t) pool.emplace_back(fn);
      for (std::thread& t : pool) t.join();
    };
    pass([&] {
      for (std::size_t i; (i = nextArea++) < areas.size();) readArea(areas[i]);
    });
    std::vector<std::pair<std::size_t, long>> chunks;
    for (std::size_t i = 0; i < areas.size(); ++i)
      for (long k = 1; k < static_cast<long>(areas[i].names.size()); k += kChunk) chunks.emplace_back(i, k);
    std::atomic<std::size_t> nextChunk{0};
    pass([&] {
      for (std::size_t c; (c = nextChunk++) < chunks.size();) {
        Area& A = areas[chunks[c].first];
        statArea(A, chunks[c].second, std::min<long>(chunks[c].second + kChunk, static_cast<long>(A.names.size())));
      }
    });
  }
  for (Area& A : areas) {
    if (A.dfd >= 0) ::close(A.dfd);
    A.names = {};
  }

  std::vector<Collected> games;
  for (long a = 0; a < door.count; ++a) {
    Area& A = areas[static_cast<std::size_t>(a)];
    const std::string& id = A.id;
    bool rated = A.rated;
    Dbf& pstats = A.pstats;
    Dbf& pbase = A.pbase;
    Dbf& game = A.game;
    const std::string& gamePath = A.gamePath;
    const auto& stamp = A.stamp;
    const auto& has = A.has;
    int S = pstats.width;
    if (S == 0 || game.width == 0) {
      std::fprintf(stderr, "limit: area %s has no pstats or no game table\n", id.c_str());
      return false;
    }
    auto sName = pstats.field("NAME"), sW = pstats.field("WINS"), sL = pstats.field("LOSSES"), sD = pstats.field("DRAWS");
    std::vector<char> ps;
    std::vector<int> counts;
    NameMap at;
    auto newRow = [&](const char* name) {
      long i = static_cast<long>(ps.size() / static_cast<std::size_t>(S));
      ps.resize(ps.size() + static_cast<std::size_t>(S), ' ');
      std::memcpy(&ps[static_cast<std::size_t>(i * S) + static_cast<std::size_t>(sName.first)], name, 20);
      at.add(name, i);
      return i;
    };
    auto bName = pbase.field("NAME"), bW = pbase.field("WINS"), bL = pbase.field("LOSSES"), bD = pbase.field("DRAWS");
    for (long i = 0; i < pbase.count; ++i) {
      const char* b = pbase.row(i);
      char name[20];
      std::memcpy(name, b + bName.first, 20);
      for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      long r = newRow(name);
      char* row = &ps[static_cast<std::size_t>(r * S)];
      std::memcpy(row + sW.first, b + bW.first, 4);
      std::memcpy(row + sL.first, b + bL.first, 4);
      std::memcpy(row + sD.first, b + bD.first, 4);
      counts.push_back(Num(row, sW));
      counts.push_back(Num(row, sL));
      counts.push_back(Num(row, sD));
    }
    auto gW = game.field("WHITE_NAME"), gB = game.field("BLACK_NAME"), gS = game.field("STATUS"), gG = game.field("STATUS_GME");
    auto eachGame = [&](long g, const char* r) {
      if (r[gS.first] != 'C') return;
      int gme = Num(r, gG);
      char out = gme == 1 || gme == 5 || gme == 7 ? 'W' : gme == 2 || gme == 4 || gme == 6 ? 'B' : gme == 3 ? 'D' : ' ';
      const char* names[2] = {r + gW.first, r + gB.first};
      for (int side = 0; side < 2; ++side) {
        long i = at.find(names[side]);
        if (i < 0) i = newRow(names[side]);
        if (static_cast<std::size_t>(i) * 3 >= counts.size()) counts.insert(counts.end(), {0, 0, 0});
        int* c = &counts[static_cast<std::size_t>(i) * 3];
        if (out == 'D') ++c[2];
        else if ((side == 0 && out == 'W') || (side == 1 && out == 'B')) ++c[0];
        else if (out != ' ') ++c[1];
        char* row = &ps[static_cast<std::size_t>(i * S)];
        c[0] = PutNum(row, sW, c[0]);
        c[1] = PutNum(row, sL, c[1]);
        c[2] = PutNum(row, sD, c[2]);
      }
      if (rated) {
        long rec = g + 1;
        char key[10];
        if (has[static_cast<std::size_t>(rec)])
          ks::maint::FormatOrderKey(key, stamp[static_cast<std::size_t>(rec)].first, stamp[static_cast<std::size_t>(rec)].second);
        else
          ks::maint::FormatOrderKey(key, static_cast<std::uint16_t>(rec), 0);
        int code = out == 'W' ? 1 : out == 'B' ? 2 : out == 'D' ? 3 : 0;
        games.push_back({Order(key) << 32 | games.size(), static_cast<std::uint32_t>(playerOf(names[0])),
                         static_cast<std::uint32_t>(playerOf(names[1])) | static_cast<std::uint32_t>(code) << 30});
      }
    };
    Rows(gamePath, game, eachGame);
    game.bytes = {};
    long rows = static_cast<long>(ps.size() / static_cast<std::size_t>(S));
    std::string o = out + "/" + std::to_string(a + 1);
    ::mkdir(o.c_str(), 0755);
    if (!Write(o + "/PSTATS.DBF", pstats, ps, rows) || !WriteIndex(o + "/PSTATS.MDX", "PSTATS", ps, rows, S, sName.first)) {
      std::fprintf(stderr, "limit: %s/PSTATS cannot be written\n", o.c_str());
      return false;
    }
    if (rated)
      for (long i = 0; i < rows; ++i) {
        char* s = &ps[static_cast<std::size_t>(i * S)];
        long p = playerOf(s + sName.first);
        char* r = &players[static_cast<std::size_t>(p * W)];
        PutNum(r, pWins, static_cast<std::int16_t>(Num(s, sW) + Num(r, pWins)));
        PutNum(r, pLosses, static_cast<std::int16_t>(Num(s, sL) + Num(r, pLosses)));
        PutNum(r, pDraws, static_cast<std::int16_t>(Num(s, sD) + Num(r, pDraws)));
      }
  }
  // (A name of a game without a player row would be added here when it is
  // collected, where the program adds it with the totals: in these homes
  // every name of a game has a player row.)

  std::sort(games.begin(), games.end(), [](const Collected& a, const Collected& b) { return a.order < b.order; });
  std::vector<std::int16_t> rating(static_cast<std::size_t>(nPlayers)), count(static_cast<std::size_t>(nPlayers), 0);
  std::vector<char> cls(static_cast<std::size_t>(nPlayers));
  for (long p = 0; p < nPlayers; ++p) {
    rating[static_cast<std::size_t>(p)] = static_cast<std::int16_t>(Num(&players[static_cast<std::size_t>(p * W)], pRating));
    cls[static_cast<std::size_t>(p)] = players[static_cast<std::size_t>(p * W + pClass.first)];
  }
  for (const Collected& g : games) {
    std::uint32_t w = g.white, b = g.black & 0x3FFFFFFFu;
    char out = " WBD"[g.black >> 30];
    std::int16_t wr = rating[w], br = rating[b];
    int wn = count[w], bn = count[b];
    std::int16_t nw = ks::RatingStep(out, cls[w], wn, wr, br, 0);
    std::int16_t nb = ks::RatingStep(out, cls[b], bn, br, wr, 1);
    rating[w] = nw;
    count[w] = static_cast<std::int16_t>(wn + 1);
    rating[b] = nb;
    count[b] = static_cast<std::int16_t>(bn + 1);
  }
  std::vector<char> kept;
  long n = 0;
  for (long p = 0; p < nPlayers; ++p) {
    char* r = &players[static_cast<std::size_t>(p * W)];
    if (count[static_cast<std::size_t>(p)]) PutNum(r, pRating, rating[static_cast<std::size_t>(p)]);
    int g = Num(r, pWins) + Num(r, pLosses) + Num(r, pDraws);
    char c[2] = {g < 4 ? 'P' : ks::maint::RatingClassLetter(Num(r, pRating)), '\0'};
    Put(r, pClass, c);
    Put(r, pAcc, "");
    if (r[pName.first] == ' ') continue;
    kept.insert(kept.end(), r, r + W);
    ++n;
  }
  std::vector<char> rrows(rbase.bytes.begin() + rbase.head, rbase.bytes.begin() + rbase.head + rbase.count * rbase.width);
  return Write(out + "/PLAYER.DBF", player, kept, n) && WriteIndex(out + "/PLAYER.MDX", "PLAYER", kept, n, W, pName.first) &&
         Write(out + "/RBASE.DBF", rbase, rrows, rbase.count) &&
         WriteIndex(out + "/RBASE.MDX", "RBASE", rrows, rbase.count, rbase.width, rName.first);
}

}  // namespace bench
