// The guarded steps several programs share (frame/steps.h).
#include "frame/steps.h"

#include <gtest/gtest.h>

#include <string>

#include "frame/frame.h"
#include "model/params.h"
#include "support.h"

namespace {

using namespace testing_support;

// The failure line of the step, or "" when it did not fail.
template <class Step>
std::string failureOf(Step step) {
  try {
    step();
  } catch (const tint::FailureText& failure) {
    return failure.bytes();
  }
  return "";
}

TEST(Steps, ReadModelReadsTheParameterFileAsAGuardedRead) {
  ScratchDir dir;
  tint::CoefficientTable model{};
  for (std::size_t i = 0; i < model.size(); ++i) model[i] = 0.5 + static_cast<double>(i);
  tint::writeParams(dir.file("params.csv"), model);
  EXPECT_EQ(tint::readModel(dir.file("params.csv")), model);
  // A short file leaves the rest at zero.
  writeFile(dir.file("short.csv"), "1.5,-2\n");
  tint::CoefficientTable expected{};
  expected[tint::coefficientIndex(tint::kR, 0)] = 1.5;  // the first line is the red output's
  expected[tint::coefficientIndex(tint::kR2, 0)] = -2;
  EXPECT_EQ(tint::readModel(dir.file("short.csv")), expected);
  EXPECT_EQ(failureOf([&] { tint::readModel(dir.file("missing.csv")); }),
            tint::failureText(dir.file("missing.csv"), tint::Access::Read));
}

TEST(Steps, WriteModelWritesTheParameterFileAsAGuardedWrite) {
  ScratchDir dir;
  const tint::CoefficientTable model = tint::identityModel();
  tint::writeModel(dir.file("params.csv"), model);
  EXPECT_EQ(tint::readModel(dir.file("params.csv")), model);
  EXPECT_EQ(failureOf([&] { tint::writeModel(dir.file("no/such/params.csv"), model); }),
            tint::failureText(dir.file("no/such/params.csv"), tint::Access::Write));
}

}  // namespace
