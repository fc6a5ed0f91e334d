#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/plugin.hpp"

namespace shell::fs {

// The most JSON text one answer may hold, as for a select: the bytes go as a list of
// numbers, two to four characters each, so a larger file is refused with this limit.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{32} << 20;
// No file above this can fit: every byte takes at least two characters ("0,"), with the brackets.
inline constexpr std::uint64_t kMaxPickedFileBytes = (kMaxAnswerBytes - 1) / 2;

// The bytes as the JSON text of a list of numbers; nullopt past kMaxAnswerBytes.
std::optional<std::string> byte_list_text(const std::vector<std::uint8_t>& bytes);

// The file's bytes when the user picked it in an open dialog of this process.
Result<std::vector<std::uint8_t>> read_picked_file(const AppHandle& app, const std::filesystem::path& path);

// "plugin:fs|read_file" and "read_text_file" {path, options}: both answer the bytes
// (a list of numbers, at most kMaxAnswerBytes of text); the page decodes text itself.
class FsPlugin : public Plugin {
 public:
  std::string name() const override { return "fs"; }
  std::optional<Command> command(std::string_view command) override;
};

std::unique_ptr<Plugin> init();

}  // namespace shell::fs
