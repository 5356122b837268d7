// The log's rotation: names with the index behind the full file name, a bounded history,
// owner-only files, and a size limit that counts what an earlier process left.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include <spdlog/logger.h>

#include "app/RotatingLogSink.hpp"
#include "support/TempDir.hpp"

using Quolen::App::RotatingLogSink;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file in the folder with its content.
std::map<std::string, std::string> filesIn(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        files[entry.path().filename().string()] = slurp(entry.path());
    }
    return files;
}

// A logger that writes each message as it is, one line of 10 bytes per "line N" call.
std::shared_ptr<spdlog::logger> loggerOn(std::shared_ptr<RotatingLogSink> sink)
{
    auto logger = std::make_shared<spdlog::logger>("rotation-test", std::move(sink));
    logger->set_pattern("%v");
    logger->flush_on(spdlog::level::info);
    return logger;
}

} // namespace

TEST(RotatingLogSink, shiftsRotatedFilesUpAndDropsTheOldest)
{
    QuolenTest::TempDir dir;
    const std::string file = (dir / "host-QuolenService-Info.log").string();
    // Room for two 10-byte lines per file, five rotated files kept.
    const auto logger = loggerOn(std::make_shared<RotatingLogSink>(file, 20, 5));
    for (int i = 0; i < 14; ++i) {
        logger->info("line {:04}", i); // "line 0000\n": 10 bytes
    }
    // Lines 0 and 1 went out with the sixth rotation.
    const std::map<std::string, std::string> expected = {
        {"host-QuolenService-Info.log", "line 0012\nline 0013\n"},
        {"host-QuolenService-Info.log.1", "line 0010\nline 0011\n"},
        {"host-QuolenService-Info.log.2", "line 0008\nline 0009\n"},
        {"host-QuolenService-Info.log.3", "line 0006\nline 0007\n"},
        {"host-QuolenService-Info.log.4", "line 0004\nline 0005\n"},
        {"host-QuolenService-Info.log.5", "line 0002\nline 0003\n"},
    };
    EXPECT_EQ(filesIn(dir.path()), expected);
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.status().permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
            << entry.path();
    }
}

TEST(RotatingLogSink, countsWhatAnEarlierProcessLeftAndWritesAnOversizeLine)
{
    QuolenTest::TempDir dir;
    const fs::path file = dir / "host.log";
    std::ofstream(file) << "line 9999\nline 9998\n"; // full already
    const auto logger = loggerOn(std::make_shared<RotatingLogSink>(file.string(), 20, 2));
    logger->info("{}", std::string(29, 'x')); // larger than a whole file
    logger->info("line 0001");
    const std::map<std::string, std::string> expected = {
        {"host.log", "line 0001\n"},
        {"host.log.1", std::string(29, 'x') + "\n"},
        {"host.log.2", "line 9999\nline 9998\n"},
    };
    EXPECT_EQ(filesIn(dir.path()), expected);
}

TEST(RotatingLogSink, namesAndRefusals)
{
    QuolenTest::TempDir dir;
    const RotatingLogSink sink((dir / "a.log").string(), 100, 5);
    EXPECT_EQ(sink.fileName(0), (dir / "a.log").string());
    EXPECT_EQ(sink.fileName(5), (dir / "a.log.5").string());
    EXPECT_THROW(RotatingLogSink((dir / "b.log").string(), 0, 5), spdlog::spdlog_ex);
}
