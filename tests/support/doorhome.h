// Test support: a fresh home directory per test, direct row set-up, and the
// independent reader.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/DBASERTN.h"

namespace kstest {

// Each test runs in a new temporary directory, which is the home directory
// (InitCodeBase ran in it).
class Home : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string home;  // full path
 private:
  std::string old_;
};

// The names of the entries of dir (not recursive), sorted.
std::vector<std::string> Entries(const std::string& dir);
bool Exists(const std::string& path);

// Appends a row to the open table t with the given field texts (field 1 on).
void AppendRow(DATA4* t, const std::vector<std::string>& fields);
// Field j of row rec of the open table t, as stored.
std::string FieldText(DATA4* t, long rec, int j);

// Sets the current area (DOOR_ID, DOORPATH) without a door row.
void SetArea(const char* id, const char* path);

// The independent reader: true when it is installed.
bool ReaderAvailable();
// dbfcheck.py dump FILE: the header line, then one line per row.
std::vector<std::string> Dump(const std::string& dbf);
// dbfcheck.py check DIR: its output; *ok the exit status was 0.
std::string Check(const std::string& dir, bool* ok);

// The door beside us (ks_door_standin, run to its end with args): its
// output, the rows it wrote; *ok its exit status was 0.
std::string Door(const std::string& args, bool* ok = nullptr);

// Record length from the .DBF header (bytes 10-11).
int RecordLength(const std::string& dbf);

}  // namespace kstest
