#include "fit/thinq.h"

#include <gtest/gtest.h>

#include <Eigen/QR>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using tint::Products;
using tint::RightHandSides;

struct Design {
  const char* name;
  Eigen::MatrixXd a;
};

// Designs whose factorizations take every branch of the reflectors: a single
// row below the last diagonal entry (10 rows), odd and even counts of rows
// below it, a zero column (whose reflector has τ = 0),
// zero rows as masked pixels leave, and a larger random one.
std::vector<Design> designs() {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const auto randomMatrix = [&](Eigen::Index rows) {
    Eigen::MatrixXd a(rows, tint::kTermCount);
    for (Eigen::Index i = 0; i < a.size(); ++i) a.data()[i] = u(random);
    return a;
  };
  std::vector<Design> d;
  d.push_back({"ten rows", randomMatrix(10)});
  d.push_back({"eleven rows", randomMatrix(11)});
  d.push_back({"twelve rows", randomMatrix(12)});
  Eigen::MatrixXd zeroColumn = randomMatrix(40);
  zeroColumn.col(3).setZero();
  d.push_back({"a reflector with tau 0", zeroColumn});
  Eigen::MatrixXd masked = randomMatrix(101);
  for (Eigen::Index i = 0; i < 101; i += 7) masked.row(i).setZero();
  d.push_back({"zero rows", masked});
  d.push_back({"large", randomMatrix(20001)});
  return d;
}

bool sameBits(const Products& a, const Products& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// On the Eigen this build uses, the thin Q in the factors' storage gives the
// bits of Eigen's own householderQ() and product: the fit may take either.
TEST(ThinQ, TheFactorsOwnStorageGivesEigensBits) {
  if (!tint::kThinQOwnOrder) GTEST_SKIP() << "this Eigen is not the one the own order is proven against";
  for (const Design& d : designs()) {
    SCOPED_TRACE(d.name);
    const Eigen::Index rows = d.a.rows();
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(3 * rows));
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 37 % 256);
    // The right-hand sides stop one row short, so the padding rows count too.
    const RightHandSides<std::uint8_t> b{
        {samples.data(), samples.data() + rows, samples.data() + 2 * rows}, rows - 1, 1.0 / 255.0};

    Eigen::MatrixXd forEigen = d.a;
    const tint::Factorization eigenQr(forEigen);
    const Products want = tint::eigenThinQTransposedTimes(eigenQr, b);

    Eigen::MatrixXd inPlace = d.a;
    const tint::Factorization qr(inPlace);
    const Eigen::VectorXd tau = qr.hCoeffs();
    if (d.a.col(3).isZero()) {
      EXPECT_EQ(tau(3), 0.0);
    }
    const Products got = tint::thinQTransposedTimes(inPlace.data(), rows, tau, b);
    EXPECT_TRUE(sameBits(got, want));
  }
}

}  // namespace
