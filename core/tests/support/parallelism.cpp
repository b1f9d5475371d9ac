// The test binary runs beside other tests and other work: its parallel code
// gets two workers, enough to run in parallel without taking every core.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <memory>

namespace {

class TwoWorkers final : public ::testing::Environment {
public:
    void SetUp() override {
        limit_ = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, 2);
    }
    void TearDown() override { limit_.reset(); }

private:
    std::unique_ptr<tbb::global_control> limit_;
};

[[maybe_unused]] ::testing::Environment* const two_workers = ::testing::AddGlobalTestEnvironment(new TwoWorkers);

}  // namespace
