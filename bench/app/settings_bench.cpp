// Loading and saving the whole settings file, and what writing every key with
// its own file replacement would cost instead of the single one SaveSettings makes.
#include "app/settings/settings_store.h"
#include "platform/ini.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

std::string settingsFile()
{
    // Builds the shared settings file once and returns its path: a fresh store is loaded from a
    // not-yet-existing file in a new temporary folder and saved, so the file holds what
    // SaveSettings writes for a new store.
    static const std::string file = [] {
        std::string folder = (std::filesystem::temp_directory_path() / "quorvane-bench-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place; without a folder no benchmark could run, so the
        // process stops.
        if (::mkdtemp(folder.data()) == nullptr)
            std::abort();
        // The atexit callback cannot capture, so it reads the folder from this static copy.
        static const std::string made = folder;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(made, ec);
        });
        const std::string path = folder + "/Quorvane.INI";
        quorvane::SettingsStore store;
        quorvane::LoadSettings(store, path);
        quorvane::SaveSettings(store, path);
        return path;
    }();
    return file;
}

void LoadSettingsFile(benchmark::State& state)
{
    const std::string file = settingsFile();
    quorvane::SettingsStore store;
    for (auto _ : state)
        quorvane::LoadSettings(store, file);
}
BENCHMARK(LoadSettingsFile)->Unit(benchmark::kMicrosecond);

void SaveSettingsFile(benchmark::State& state)
{
    const std::string file = settingsFile();
    quorvane::SettingsStore store;
    quorvane::LoadSettings(store, file);
    int left = 0;
    for (auto _ : state) {
        // A changed value each round, so the saves do not write identical contents.
        store.setInteger("Main Left", ++left); // a real change every time
        quorvane::SaveSettings(store, file);
    }
}
BENCHMARK(SaveSettingsFile)->Unit(benchmark::kMicrosecond);

// The same 43 values, each written and flushed on its own.
void SaveEveryKeySeparately(benchmark::State& state)
{
    // The saved file is split into (section, line) pairs once, outside the timing, so the loop
    // only writes.
    const std::string file = settingsFile();
    quorvane::IniFile source(file);
    const std::string contents = source.contents();
    std::vector<std::pair<std::string, std::string>> lines; // section, key=value
    std::string section;
    for (std::size_t at = 0; at < contents.size();) {
        const std::size_t end = contents.find('\n', at);
        const std::string line = contents.substr(at, end - at);
        at = end + 1;
        // A line opening with '[' names the section; its first and last characters are dropped.
        if (!line.empty() && line.front() == '[')
            section = line.substr(1, line.size() - 2);
        else if (!line.empty())
            lines.emplace_back(section, line);
    }
    int left = 0;
    for (auto _ : state) {
        quorvane::IniFile ini(file);
        for (const auto& [s, kv] : lines) {
            const auto eq = kv.find('=');
            const std::string k = kv.substr(0, eq);
            ini.writeText(s, k, k == "Main Left" ? std::to_string(++left) : kv.substr(eq + 1));
            // A flush after every key is one file replacement per key, against SaveSettingsFile's
            // one in total.
            ini.flush();
        }
    }
}
BENCHMARK(SaveEveryKeySeparately)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
