#pragma once

#include "term/style.h"

#include <cstdio>
#include <string>

namespace nuvrel::testing {

/// Switches the process's styles to a colour profile for one scope, so that
/// output tests do not depend on where the suite runs.
class ScopedProfile {
 public:
  explicit ScopedProfile(term::ColorProfile p) : m_saved(term::styles().profile()) { term::styles().set_profile(p); }
  ~ScopedProfile() { term::styles().set_profile(m_saved); }
  ScopedProfile(const ScopedProfile&) = delete;
  ScopedProfile& operator=(const ScopedProfile&) = delete;

 private:
  term::ColorProfile m_saved;
};

/// A temporary file that output routines write to; text() reads it back.
class CapturedOutput {
 public:
  CapturedOutput() : m_file(std::tmpfile()) {}
  ~CapturedOutput() { std::fclose(m_file); }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  std::FILE* file() const { return m_file; }
  std::string text() const {
    std::fflush(m_file);
    std::string out;
    std::rewind(m_file);
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, m_file)) > 0) out.append(buf, n);
    std::fseek(m_file, 0, SEEK_END);  // later writes append
    return out;
  }

 private:
  std::FILE* m_file;
};

}  // namespace nuvrel::testing
