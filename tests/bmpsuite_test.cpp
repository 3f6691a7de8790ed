// Every file of the BMP Suite corpus gets the outcome its table lists: read
// (by openImage, as every file is) with the listed picture digest, or
// refused. Skips when the corpus is absent.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pictures.h"
#include "sha256.h"
#include "support.h"

namespace {

using namespace testing_support;

struct Expectation {
  std::string file;
  std::string outcome;
  std::string digest;
};

std::vector<Expectation> loadExpectations(const std::string& tsv) {
  std::ifstream in(tsv);
  std::vector<Expectation> list;
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::vector<std::string> columns;
    std::stringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) columns.push_back(field);
    if (columns.size() == 7) list.push_back({columns[0], columns[5], columns[6]});
  }
  return list;
}

// The decoded picture as bytes: top line first, each pixel red, green, blue.
std::string rgbBytes(const Image& im) {
  std::string bytes;
  for (Eigen::Index y = 0; y < im.r.rows(); ++y) {
    for (Eigen::Index x = 0; x < im.r.cols(); ++x) {
      bytes.push_back(static_cast<char>(static_cast<int>(im.r(y, x))));
      bytes.push_back(static_cast<char>(static_cast<int>(im.g(y, x))));
      bytes.push_back(static_cast<char>(static_cast<int>(im.b(y, x))));
    }
  }
  return bytes;
}

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256Hex(std::string(1000, 'a')), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
}

TEST(BmpSuite, EveryFileGetsItsListedOutcome) {
  const std::string root = TINT_BMPSUITE_DIR;
  if (!fs::exists(root + "/expected.tsv")) GTEST_SKIP() << "no BMP Suite corpus at " << root;
  const std::vector<Expectation> list = loadExpectations(root + "/expected.tsv");
  ASSERT_FALSE(list.empty());
  int read = 0;
  int refused = 0;
  for (const Expectation& e : list) {
    SCOPED_TRACE(e.file);
    Image im;
    bool ok = true;
    try {
      readPlanes(root + "/" + e.file, im.r, im.g, im.b);
    } catch (...) {
      ok = false;
    }
    if (e.outcome == "read") {
      ++read;
      ASSERT_TRUE(ok);
      EXPECT_EQ(sha256Hex(rgbBytes(im)), e.digest);
    } else {
      ++refused;
      EXPECT_EQ(e.outcome, "refused");
      EXPECT_FALSE(ok);
    }
  }
  EXPECT_GT(read, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
