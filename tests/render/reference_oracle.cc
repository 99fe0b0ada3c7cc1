/*
 * Runs a Python script as a second implementation whose results the C++ renderer can be compared
 * with. Pictures and job lists go out as files in a private temporary directory, and results come
 * back as files for dithering or as standard output for cells. The constructor must have made that
 * directory before either call, so callers check availability first. A failed command or a result
 * of the wrong size gives no value instead of a partial one.
 */
#include "render/reference_oracle.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/read_file.h"

namespace tovi::testing {

namespace {

const std::string scriptPath = std::string(TOVI_SOURCE_DIR) + "/tests/render/reference.py";

// Built by appending throughout: g++ 12 gives a false -Wrestrict warning
// for a string literal + a temporary string.

// The argument in single quotes, with a space in front.
std::string quotedArgument(const std::string& s) {
  std::string out = " '";
  out += s;
  out += '\'';
  return out;
}

// "in3.rgba" and the like.
std::string numbered(const char* stem, std::size_t i) {
  std::string name = stem;
  name += std::to_string(i);
  name += ".rgba";
  return name;
}

// Hex keeps spaces and line feeds in the text from breaking the space-separated job line. The loop
// variable is unsigned because a negative char would index before the table; byte 0xC3 becomes
// "c3".
std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Runs a shell command and returns its standard output, or nothing when it
// does not exit with status 0.
std::optional<std::string> run(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  // Closing waits for the shell and yields its status, so output read before a failure is still
  // discarded below.
  const int status = pclose(pipe);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

}  // namespace

ReferenceOracle::ReferenceOracle() {
  char pattern[] = "/tmp/tovi-render-oracle-XXXXXX";
  // mkdtemp fills in the X's in place, hence the writable array. On failure dir_ stays empty,
  // which the destructor tests before removing anything.
  if (mkdtemp(pattern) == nullptr) return;
  dir_ = pattern;
  available_ = run("python3 -c 'import sys' 2>/dev/null").has_value();
}

ReferenceOracle::~ReferenceOracle() {
  // With an error code, a failed removal is not thrown out of the destructor.
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

// A text line with width and height, then the raw bytes: 3 x 2 pixels give "3 2" and 24 bytes. The
// stream closes on return, so the file is complete before the script starts.
void ReferenceOracle::writePicture(const Image& picture, const std::filesystem::path& path) const {
  std::ofstream f(path, std::ios::binary);
  f << picture.width() << ' ' << picture.height() << '\n';
  f.write(reinterpret_cast<const char*>(picture.data()),
          static_cast<std::streamsize>(picture.byteSize()));
}

// One process handles all the pictures, passed as pairs of input and output paths; results keep
// the order of the input.
std::optional<std::vector<Image>> ReferenceOracle::dither(
    const std::vector<const Image*>& pictures) const {
  std::string command = "python3";
  command += quotedArgument(scriptPath);
  command += " dither";
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const auto in = dir_ / numbered("in", i);
    writePicture(*pictures[i], in);
    command += quotedArgument(in.string());
    command += quotedArgument((dir_ / numbered("out", i)).string());
  }
  if (!run(command)) return std::nullopt;
  std::vector<Image> results;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const std::string bytes = readFile(dir_ / numbered("out", i));
    // The output has no header, so its length is the only check that it matches the picture.
    if (bytes.size() != pictures[i]->byteSize()) return std::nullopt;
    Image out = Image::uninitialized(pictures[i]->width(), pictures[i]->height());
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(out.data()));
    results.push_back(std::move(out));
  }
  return results;
}

std::optional<std::vector<std::vector<std::string>>> ReferenceOracle::cells(
    const Image& picture, const std::vector<CellJob>& jobs) const {
  const auto in = dir_ / "cells.rgba";
  writePicture(picture, in);
  const auto jobsPath = dir_ / "jobs.txt";
  {
    // The inner block closes the file, flushing the jobs before the command reads them.
    std::ofstream f(jobsPath);
    for (const CellJob& job : jobs) {
      f << job.mode << ' ' << (job.invert ? 1 : 0) << ' ' << hex(job.character) << ' '
        << hex(job.asciiChars) << '\n';
    }
  }
  std::string command = "python3";
  command += quotedArgument(scriptPath);
  command += " cells";
  command += quotedArgument(in.string());
  command += " <";
  command += quotedArgument(jobsPath.string());
  const auto out = run(command);
  if (!out) return std::nullopt;
  std::vector<std::vector<std::string>> results;
  std::istringstream lines(*out);
  // Each job's answer is a line count followed by that many lines; a count of 0 still adds an
  // empty entry, which keeps results aligned with jobs.
  for (std::string count; std::getline(lines, count);) {
    std::vector<std::string> rows(std::stoul(count));
    for (std::string& row : rows) std::getline(lines, row);
    results.push_back(std::move(rows));
  }
  if (results.size() != jobs.size()) return std::nullopt;
  return results;
}

}  // namespace tovi::testing
