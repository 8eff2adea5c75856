/*
 * Checks the origin policy and the loopback host test with tables of header values, printing the
 * failing value. The refused entries matter most: many differ from an allowed one in a single
 * part.
 */
#include "hub/origin_policy.h"

#include <gtest/gtest.h>

namespace nuvrel::hub {
namespace {

TEST(OriginPolicyTest, DefaultList) {
  auto policy = OriginPolicy::parse({});
  ASSERT_TRUE(policy);
  struct Case {
    const char* origin;
    bool allowed;
  };
  // A pattern without a port refuses ":8443", while the loopback patterns take any numeric port or
  // none, but only over http.
  const Case cases[] = {
      {"https://nuvrel.com", true},
      {"https://app.nuvrel.com", true},
      {"https://a.b.NUVREL.com", true},
      {"http://nuvrel.com", false},
      {"https://evilnuvrel.com", false},
      {"https://nuvrel.com.evil.org", false},
      {"https://nuvrel.com:8443", false},
      {"http://127.0.0.1", true},
      {"http://127.0.0.1:5173", true},
      {"http://localhost:3000", true},
      {"https://localhost:3000", false},
      {"http://127.0.0.2", false},
      {"null", false},
      {"", false},
      {"https://nuvrel.com/path", false},
      {"http://localhost:abc", false},
  };
  for (const auto& c : cases) EXPECT_EQ(policy->allows(c.origin), c.allowed) << c.origin;
}

TEST(OriginPolicyTest, GivenPatternsReplaceTheDefaults) {
  // A given list is used alone, so the web app's own origin is refused here.
  auto policy = OriginPolicy::parse({"https://example.org", "http://[::1]:8080"});
  ASSERT_TRUE(policy) << policy.error().message;
  EXPECT_TRUE(policy->allows("https://example.org"));
  EXPECT_TRUE(policy->allows("http://[::1]:8080"));
  EXPECT_FALSE(policy->allows("http://[::1]:8081"));
  EXPECT_FALSE(policy->allows("https://nuvrel.com"));
}

TEST(OriginPolicyTest, RefusesMalformedPatterns) {
  // Each text trips a different check: no "://", nothing after it, a star inside the host, a port
  // that is no number, a trailing slash.
  for (const char* bad : {"nuvrel.com", "https://", "https://a*.com", "https://x.com:port", "https://x.com/"}) {
    auto policy = OriginPolicy::parse({bad});
    ASSERT_FALSE(policy) << bad;
    EXPECT_TRUE(policy.error().message.starts_with("invalid allowed origin \"")) << policy.error().message;
  }
}

TEST(LoopbackHostTest, Names) {
  struct Case {
    const char* host;
    bool loopback;
  };
  // Names that merely begin with a loopback name must fail, as must text after the bracket that is
  // no port.
  const Case cases[] = {
      {"127.0.0.1", true},      {"127.0.0.1:13100", true}, {"localhost", true},  {"LocalHost:80", true},
      {"[::1]", true},          {"[::1]:13101", true},     {"", false},          {"evil.com", false},
      {"localhost.evil.com", false}, {"127.0.0.1.nip.io", false}, {"127.0.0.1:x", false}, {"[::2]", false},
      {"[::1]x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_loopback_host(c.host), c.loopback) << c.host;
}

}  // namespace
}  // namespace nuvrel::hub
