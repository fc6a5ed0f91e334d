#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "shell/plugin.hpp"

namespace shell::fs {

// Larger picks are refused: the answer is a JSON list of numbers, many times the file's size.
inline constexpr std::uint64_t kMaxPickedFileBytes = std::uint64_t{64} << 20;

// The file's bytes when the user picked it in an open dialog of this process.
Result<std::vector<std::uint8_t>> read_picked_file(const AppHandle& app, const std::filesystem::path& path);

// "plugin:fs|read_file" and "read_text_file" {path, options}: both answer the bytes
// (a list of numbers); the page decodes text itself.
class FsPlugin : public Plugin {
 public:
  std::string name() const override { return "fs"; }
  std::optional<Command> command(std::string_view command) override;
};

std::unique_ptr<Plugin> init();

}  // namespace shell::fs
