// Fixtures the test programs share: a file's whole bytes in and out, scratch
// folders of the program's own, and a shell command's exit code and output.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

// Writes the bytes as the whole file, making the folders above it. A fixture
// that cannot be written fails the test: what follows would judge nothing.
inline bool test_write_file(const std::filesystem::path &path, const void *bytes, size_t size)
{
  std::error_code ignored;
  if (path.has_parent_path())
    std::filesystem::create_directories(path.parent_path(), ignored);
  FILE *file = fopen(path.c_str(), "wb");
  bool ok = file && (size == 0 || fwrite(bytes, 1, size, file) == size);
  if (file && fclose(file) != 0)
    ok = false;
  if (!ok)
    ADD_FAILURE() << "cannot write " << path.string();
  return ok;
}

inline bool test_write_file(const std::filesystem::path &path, const std::string &bytes)
{
  return test_write_file(path, bytes.data(), bytes.size());
}

inline bool test_write_file(const std::filesystem::path &path,
                            const std::vector<unsigned char> &bytes)
{
  return test_write_file(path, bytes.data(), bytes.size());
}

// The whole file, "" when it does not open.
inline std::string test_read_file(const std::filesystem::path &path)
{
  std::string bytes;
  FILE *file = fopen(path.c_str(), "rb");
  if (!file)
    return bytes;
  char buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
    bytes.append(buffer, got);
  fclose(file);
  return bytes;
}

inline std::vector<unsigned char> test_read_file_bytes(const std::filesystem::path &path)
{
  std::string bytes = test_read_file(path);
  return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

// The file's lines, each with its '\n' (the last one without, when the file
// does not end in one); none when it does not open.
inline std::vector<std::string> test_read_lines(const std::filesystem::path &path)
{
  std::string text = test_read_file(path);
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

// A folder of this test program's own for the tag, made at the first call
// and removed with all it holds when the program ends, so test programs
// running side by side never meet. A child forked by a death test ends
// without taking its parent's folders.
inline std::filesystem::path test_scratch_dir(const std::string &tag)
{
  struct Scratch {
    std::map<std::string, std::filesystem::path> dirs;
    pid_t owner = getpid();
    ~Scratch()
    {
      if (getpid() != owner)
        return;
      std::error_code ignored;
      for (const auto &entry : dirs)
        std::filesystem::remove_all(entry.second, ignored);
    }
  };
  static Scratch scratch;
  std::filesystem::path &dir = scratch.dirs[tag];
  if (dir.empty()) {
    std::string pattern = testing::TempDir() + "rutvale_" + tag + "_XXXXXX";
    if (!mkdtemp(pattern.data())) {
      perror(pattern.c_str());
      abort();
    }
    dir = pattern;
  }
  return dir;
}

// An empty folder for the running test alone, inside the tag's scratch
// folder.
inline std::filesystem::path test_case_dir(const std::string &tag)
{
  const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "outside";
  std::filesystem::path dir = test_scratch_dir(tag) / name;
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  std::filesystem::create_directories(dir, ignored);
  return dir;
}

// Runs the command through the shell: its exit code, or -1 when it did not
// exit normally. With `output`, what it wrote to its standard output.
inline int test_run(const std::string &command, std::string *output = nullptr)
{
  int status;
  if (output) {
    output->clear();
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
      return -1;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
      output->append(buffer, got);
    status = pclose(pipe);
  } else {
    status = system(command.c_str());
  }
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
