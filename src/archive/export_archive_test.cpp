/*
 * Runs whole decrypt and encrypt passes on small zips built in a scratch directory, then checks
 * the output members, the progress text and what is left on disk. A fixed web app archive pins the
 * exact decrypted result, while round trips show that encrypting and then decrypting gives back
 * the input. The failure tests check the error text and also that no output and no temporary
 * directory remain. Progress goes to a captured stream, from which the tests also learn the
 * temporary directory's unpredictable name.
 */
#include "archive/export_archive.h"

#include "archive/bytes.h"
#include "archive/crypto.h"
#include "base/files.h"
#include "archive/webapp_fixture_test.h"
#include "base/json_read.h"
#include "base/json_writer.h"
#include "support/scoped_profile.h"
#include "support/zip_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace nuvrel::archive {

namespace files = base::files;
namespace {

using testing::ScratchDir;
using testing::ZipEntries;

// Yields the raw bytes in a string, zero bytes included, because zip entries hold their content as
// std::string.
std::string text_of(std::string_view b64) { return std::string(as_text(base64_decode(b64).value())); }

// Deterministic filler: the first bytes are 11, 48 and 85, and byte 7 is 270 cut down to 14. As 37
// is odd, the sequence goes through all 256 byte values before it repeats.
std::string pattern(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(i * 37 + 11);
  return out;
}

/// The web app's encrypted archive from tools/export_vectors.
ZipEntries webapp_archive() {
  return {{"meta.json", std::string(fixture::k_meta_json)},
          {"operations.json", std::string(fixture::k_operations_json)},
          {"README.txt", "Exported from the web app.\n"},
          {"blobchunked", text_of(fixture::k_blob_chunked_b64)},
          {"bloblegacy", text_of(fixture::k_blob_legacy_b64)},
          {"blobempty", text_of(fixture::k_blob_empty_b64)}};
}

// Gives lookup by name but loses the archive order and keeps only the first of two equal names.
// Tests that care about order compare the ZipEntries themselves.
std::map<std::string, std::string> as_map(const ZipEntries& entries) { return {entries.begin(), entries.end()}; }

// Computed from the fixture's key, so a match in the output shows that the password unwrapped
// exactly that key.
std::string key_fingerprint_for_test() {
  return key_fingerprint(from_hex(fixture::k_workspace_key_hex).value());
}

/// The temporary directory a run announced in its output.
std::string announced_temp_dir(const std::string& output) {
  // The path runs from the end of the marker to the next newline. A run refused before it made a
  // directory printed no marker, and the result is then empty.
  const std::string marker = " - using temporary directory: ";
  const auto at = output.find(marker);
  if (at == std::string::npos) return {};
  return output.substr(at + marker.size(), output.find('\n', at) - at - marker.size());
}

TEST(DecryptExport, ReadsTheWebAppsArchive) {
  testing::CapturedOutput out;
  ScratchDir scratch;
  const std::string in = scratch.file("in.zip"), out_path = scratch.file("out.zip");
  testing::write_zip(in, webapp_archive());
  auto ok = decrypt_export(in, out_path, fixture::k_password, out.file());
  ASSERT_TRUE(ok) << ok.error().message << "\n" << out.text();

  // The names are compared in the order they have in the zip. The input began with meta.json, so
  // this also pins that the output is written in name order.
  const ZipEntries result = testing::read_zip(out_path);
  std::vector<std::string> names;
  for (const auto& e : result) names.push_back(e.first);
  EXPECT_EQ(names, (std::vector<std::string>{"README.txt", "blobchunked", "blobempty", "bloblegacy", "meta.json",
                                             "operations.json"}));
  auto files = as_map(result);
  // Indexing the map creates an empty string for a missing name, so the check on blobempty means
  // something only because the name list above has already shown that the entry exists.
  EXPECT_EQ(files["blobchunked"], pattern(100));
  EXPECT_EQ(files["bloblegacy"], fixture::k_blob_legacy_plaintext);
  EXPECT_EQ(files["blobempty"], "");
  EXPECT_EQ(files["README.txt"], "Exported from the web app.\n");
  EXPECT_EQ(files["meta.json"], R"({
  "version": "1",
  "date": "2026-03-04T05:06:07.25+01:00",
  "key": {
    "author": "Ada \u003cada@example.org\u003e",
    "enc_workspace_key_b64": "",
    "kdf_salt": "",
    "kdf_cost_factor": 0,
    "is_encrypted": false
  },
  "custom_css": "a \u003e b { color: red }"
})");
  // Large integers must keep every digit: 9007199254740993 is 2^53 + 1, which a double would round
  // to 9007199254740992. Keys without a leading underscore pass through unchanged. The second
  // operation has null data and a meta without a rewound object, and that meta keeps even its
  // inner spaces.
  EXPECT_EQ(files["operations.json"], R"([
  {
    "guid": "op1",
    "by_guid": null,
    "name": "record.create",
    "sd": false,
    "data": {
      "__props": {
        "nested": {
          "a": 18446744073709551615,
          "b": true
        },
        "status": "done"
      },
      "_count": 9007199254740993,
      "_empty": "",
      "_list": [
        1,
        2.5,
        "x",
        {
          "a": null,
          "z": 1
        }
      ],
      "_title": "Hello \u003cworld\u003e \u0026 co",
      "plain": "left alone",
      "unknown": 12345678901234567890
    },
    "meta": "{\"alpha\":\"a\",\"rewound\":{\"data\":\"{\\\"_title\\\":\\\"Rewound title\\\",\\\"plain\\\":1}\"},\"zeta\":1}",
    "created_at": 1772600000000,
    "server_created_at": 1772600000123
  },
  {
    "guid": "op2",
    "by_guid": "user-7",
    "name": "record.update",
    "sd": true,
    "data": null,
    "meta": "{ \"not\": \"rewound\" }",
    "created_at": -1,
    "server_created_at": 0
  }
])");

  // The directory name differs from run to run, so it is read from the output and put into the
  // expected text. Extraction lines follow the order of the input zip, while the decrypting lines
  // for blobs follow name order. The removal line is present because the directory is gone by the
  // time the call returns.
  const std::string tmp = announced_temp_dir(out.text());
  EXPECT_EQ(out.text(),
            "Decrypting export " + in + " -> " + out_path + "\n" +
            " - using temporary directory: " + tmp + "\n"
            " - extracting meta.json\n - extracting operations.json\n - extracting README.txt\n"
            " - extracting blobchunked\n - extracting bloblegacy\n - extracting blobempty\n"
            " - workspace key fingerprint: " + key_fingerprint_for_test() + "\n"
            " - decrypting blobchunked\n - decrypting blobempty\n - decrypting bloblegacy\n"
            " - decrypting operations.json\n - updating meta.json\n"
            " - creating zip file " + out_path + "\n" +
            " - removing temporary directory " + tmp + "\n");
  // Either separator: Windows joins with its own.
  const auto generic = [](const std::string& p) { return std::filesystem::path(p).generic_string(); };
  EXPECT_TRUE(generic(tmp).starts_with(generic(scratch.tmp()) + "/exportcli")) << tmp;
  // The scratch temporary area must be empty, which checks the disk itself rather than the printed
  // claim of removal.
  EXPECT_TRUE(scratch.tmp_entries().empty());
}

// Laid out exactly as the writer prints it, because the round trip compares bytes: another
// indentation or key order would fail although the values were equal.
const std::string k_plain_meta = R"({
  "version": "1",
  "date": "0001-01-01T00:00:00Z",
  "key": {
    "author": "Ann",
    "enc_workspace_key_b64": "",
    "kdf_salt": "",
    "kdf_cost_factor": 0,
    "is_encrypted": false
  },
  "custom_css": ""
})";

// Also in the writer's own layout. The values cover an empty string, a null inside nested
// containers, a fraction, and integers beyond what a double holds exactly. In the first operation
// meta is JSON within JSON within JSON, hence the doubled escapes; in the second, rewound is a
// number instead of an object and must be left alone.
const std::string k_plain_operations = R"([
  {
    "guid": "g1",
    "by_guid": "u1",
    "name": "record.create",
    "sd": false,
    "data": {
      "__m": {
        "a": "",
        "b": 9007199254740993,
        "c": {
          "d": [
            null
          ]
        }
      },
      "_e": "",
      "_n": 18446744073709551615,
      "_s": "text \u003cb\u003e",
      "plain": "kept",
      "x": 1.5
    },
    "meta": "{\"rewound\":{\"data\":\"{\\\"__m\\\":{\\\"k\\\":-3},\\\"_t\\\":\\\"title\\\"}\"}}",
    "created_at": 1,
    "server_created_at": 2
  },
  {
    "guid": "g2",
    "by_guid": null,
    "name": "record.update",
    "sd": true,
    "data": null,
    "meta": "{ \"rewound\": 1 }",
    "created_at": 0,
    "server_created_at": 0
  }
])";

// Entries are listed in name order, the order in which an output zip holds them, so the round trip
// can compare whole vectors. A new entry has to be put at its sorted place. The blob sizes cover
// nothing, one byte, 262144 bytes (2^18) and one byte more.
ZipEntries plain_archive() {
  return {{"README.txt", "read me"},
          {"blob0", ""},
          {"blob1", "x"},
          {"blob262144", pattern(262144)},
          {"blob262145", pattern(262145)},
          {"meta.json", k_plain_meta},
          {"notes.json", "{\"_x\": 1, \"kept\": \"as is\"}"},
          {"operations.json", k_plain_operations}};
}

TEST(ExportRoundTrip, EncryptThenDecryptRestoresEveryMember) {
  testing::CapturedOutput out;
  ScratchDir scratch;
  const std::string plain = scratch.file("plain.zip"), sealed = scratch.file("sealed.zip"),
                    back = scratch.file("back.zip");
  testing::write_zip(plain, plain_archive());
  auto ok = encrypt_export(plain, sealed, "bellowcart", out.file());
  ASSERT_TRUE(ok) << ok.error().message;

  auto encrypted = as_map(testing::read_zip(sealed));
  // Finds are enough here, since the salt and the wrapped key differ from run to run and the whole
  // text cannot be predicted.
  EXPECT_NE(encrypted["meta.json"].find("\"is_encrypted\": true"), std::string::npos);
  EXPECT_NE(encrypted["meta.json"].find("\"kdf_cost_factor\": 32768"), std::string::npos);
  EXPECT_NE(encrypted["meta.json"].find("\"author\": \"Ann\""), std::string::npos);
  for (const char* blob : {"blob0", "blob1", "blob262144", "blob262145"}) {
    EXPECT_TRUE(encrypted[blob].starts_with("NUVRENC1")) << blob;
  }
  // An empty blob still grows to 53 bytes: the 8 of the marker and 45 more, so empty content is
  // stored as an encrypted blob and not skipped.
  EXPECT_EQ(encrypted["blob0"].size(), 53u);
  // Has a key with a leading underscore, yet must come out byte for byte: only operations.json is
  // treated as a list of operations.
  EXPECT_EQ(encrypted["notes.json"], "{\"_x\": 1, \"kept\": \"as is\"}");
  EXPECT_EQ(encrypted["README.txt"], "read me");
  // The plaintext of _s starts with text, so no JSON string may begin that way after encryption.
  // The next checks show the opposite for members that are meant to stay readable.
  EXPECT_EQ(encrypted["operations.json"].find("\"text"), std::string::npos);
  EXPECT_NE(encrypted["operations.json"].find("\"plain\": \"kept\""), std::string::npos);
  EXPECT_NE(encrypted["operations.json"].find("\"meta\": \"{ \\\"rewound\\\": 1 }\""), std::string::npos);

  // The space and the tab around the password are deliberate: the archive was sealed without them
  // and must still open.
  ok = decrypt_export(sealed, back, " bellowcart\t", out.file());
  ASSERT_TRUE(ok) << ok.error().message;
  // Compares names, contents and order at once, so a lost, added or reformatted member fails here.
  EXPECT_EQ(testing::read_zip(back), plain_archive());
  EXPECT_TRUE(scratch.tmp_entries().empty());
}

// Checks that paths with umlauts, a dash and a check mark work for input and output alike, in the
// directory name and in the file names.
TEST(ExportRoundTrip, ArchivesInADirectoryNamedBeyondAscii) {
  testing::CapturedOutput out;
  ScratchDir scratch;
  const std::string dir = files::join(scratch.path(), "Übersicht ✓");
  ASSERT_TRUE(files::make_dirs(dir));
  // The archives are made and read at plain names, then moved: only the
  // program's own paths go through the unusual letters.
  const auto place = [&](const ZipEntries& entries, const std::string& name) {
    // The staging name can be used again for the next archive because the rename moves the file
    // away.
    const std::string staged = scratch.file("staged.zip");
    testing::write_zip(staged, entries);
    const std::string path = files::join(dir, name);
    EXPECT_TRUE(files::rename_path(staged, path));
    return path;
  };
  // The reverse of place: the bytes are copied to a plain name, read there and the copy removed,
  // so that each call starts afresh.
  const auto entries_at = [&](const std::string& path) {
    const std::string copy = scratch.file("copy.zip");
    EXPECT_TRUE(files::write_file_atomic(copy, files::read_file(path).value_or("")));
    auto entries = testing::read_zip(copy);
    files::remove_quietly(copy);
    return entries;
  };

  const std::string webapp = place(webapp_archive(), "Export – März.zip");
  const std::string decrypted = files::join(dir, "entschlüsselt.zip");
  auto ok = decrypt_export(webapp, decrypted, fixture::k_password, out.file());
  ASSERT_TRUE(ok) << ok.error().message;
  // The same archive decrypted at plain names gives the same members.
  const std::string reference = scratch.file("reference.zip");
  // Both runs use the same input and password, so any difference between the two results could
  // only come from the paths.
  testing::write_zip(scratch.file("webapp.zip"), webapp_archive());
  ASSERT_TRUE(decrypt_export(scratch.file("webapp.zip"), reference, fixture::k_password, out.file()));
  EXPECT_EQ(entries_at(decrypted), testing::read_zip(reference));

  const std::string plain = place(plain_archive(), "Klartext ✓.zip");
  const std::string sealed = files::join(dir, "verschlüsselt ✓.zip"), back = files::join(dir, "zurück.zip");
  ok = encrypt_export(plain, sealed, "bellowcart", out.file());
  ASSERT_TRUE(ok) << ok.error().message;
  ok = decrypt_export(sealed, back, "bellowcart", out.file());
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(entries_at(back), plain_archive());
  EXPECT_TRUE(scratch.tmp_entries().empty());
}

/// `depth` objects under the key "k" around a number and a string.
std::string nested_objects(std::size_t depth) {
  // For depth 2 the result is {"k":{"k":[2.5,"x"]}}: the openings are written first, then the
  // core, then as many closing braces.
  std::string out;
  for (std::size_t i = 0; i < depth; ++i) out += R"({"k":)";
  return out + R"([2.5,"x"])" + std::string(depth, '}');
}

// Puts the nested values in a map member, a value member and a plain member, so each way of
// handling a member meets depth. The 3000 levels guard against a nesting limit or a stack overflow
// in parsing, encrypting and writing.
TEST(ExportRoundTrip, DeepValuesAndTheLongestNames) {
  testing::CapturedOutput out;
  ScratchDir scratch;
  const std::string deep = nested_objects(30), deeper = nested_objects(3000);
  const std::string operations = R"([{"guid":"g","by_guid":null,"name":"n","sd":false,"data":{"__m":{"a":)" + deep +
                                 R"(},"_v":)" + deeper + R"(,"plain":)" + deep +
                                 R"(},"meta":"","created_at":0,"server_created_at":0}])";
  // The blob's name has 254 characters. With the extension, the two output names below have 254
  // and 255.
  const std::string longest_blob(254, 'b');
  ZipEntries input = {{"meta.json", k_plain_meta}, {"operations.json", operations}, {longest_blob, "attachment"}};
  // Output names as long as a name can be, beside which no suffixed
  // temporary name would fit.
  const std::string plain = scratch.file("plain.zip"), sealed = scratch.file(std::string(250, 's') + ".zip"),
                    back = scratch.file(std::string(251, 'r') + ".zip");
  testing::write_zip(plain, input);
  auto ok = encrypt_export(plain, sealed, "bellowcart", out.file());
  ASSERT_TRUE(ok) << ok.error().message;
  auto encrypted = as_map(testing::read_zip(sealed));
  EXPECT_TRUE(encrypted[longest_blob].starts_with("NUVRENC1"));
  ok = decrypt_export(sealed, back, "bellowcart", out.file());
  ASSERT_TRUE(ok) << ok.error().message;
  auto files = as_map(testing::read_zip(back));
  EXPECT_EQ(files[longest_blob], "attachment");
  // The input is compact and the output indented, so both are parsed and written again in one
  // form; the comparison is then about values and not layout.
  const auto read_back = base::json_read::parse(files["operations.json"]);
  ASSERT_TRUE(read_back) << read_back.error().message;
  EXPECT_EQ(base::to_json(*read_back), base::to_json(*base::json_read::parse(operations)));
  EXPECT_TRUE(scratch.tmp_entries().empty());
  // The four expected entries are the three zips and the temporary area, so a leftover partial
  // file would raise the count.
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(scratch.path())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left.size(), 4u) << "temporary files left beside the outputs";  // and tmp/
}

// The missing directory is noticed only at the last step, after everything has been decrypted. The
// run must report the failure, must not create the directory, and must still clean up.
TEST(ExportFailures, OutputInAMissingDirectory) {
  testing::CapturedOutput out;
  ScratchDir scratch;
  const std::string in = scratch.file("in.zip"), out_path = scratch.file("missing-dir/w.zip");
  testing::write_zip(in, webapp_archive());
  auto ok = decrypt_export(in, out_path, fixture::k_password, out.file());
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error().message,
            "error creating output zip file: failed to create zip file: open " + out_path + ": no such file or directory");
  EXPECT_FALSE(files::path_exists(scratch.file("missing-dir")));
  EXPECT_TRUE(scratch.tmp_entries().empty());
}

/// A run that must fail: its message, and what must be printed or not.
struct FailingRun {
  // Shown by SCOPED_TRACE when a check fails, to tell which row of the table was running.
  std::string name;
  ZipEntries input;
  // True runs decrypt_export, false runs encrypt_export.
  bool decrypt;
  std::string password;
  std::string message;  ///< "{tmp}/" stands for the run's temporary directory and a separator
  std::string printed;  ///< a line the output must hold, or empty
};

TEST(ExportFailures, LeaveNoOutputAndNoTemporaryDirectory) {
  // Replaces the content of an entry that already exists. A name not in the archive changes
  // nothing, and the run would then succeed where the row expects a failure.
  auto webapp_with = [](std::string name, std::string content) {
    ZipEntries e = webapp_archive();
    for (auto& entry : e) {
      if (entry.first == name) entry.second = content;
    }
    return e;
  };
  std::string damaged_blob = text_of(fixture::k_blob_chunked_b64);
  // Flips one bit of the byte at index 50, well past the 8-byte marker, so the blob is still
  // recognised as encrypted and the fault shows only when a chunk is decrypted.
  damaged_blob[50] ^= 1;
  const std::string pw(fixture::k_password);
  const std::string v2_meta = R"({"version":"2","key":{}})";
  // 1e400 is beyond the largest double, about 1.8e308. It must be reported as out of range and not
  // turned into infinity; the message names the first such number, in _v, and not the one in x.
  ZipEntries huge_number = plain_archive();
  for (auto& entry : huge_number) {
    if (entry.first == "operations.json") entry.second = R"([{"guid":"g","name":"n","data":{"_v":1e400,"x":-1e400}}])";
  }
  // The rows stop at different stages: unpacking, reading meta.json, getting the key, converting
  // blobs and converting operations. The short password has 9 characters with its spaces and 7
  // without, so its refusal shows that the length is measured after trimming.
  const FailingRun runs[] = {
      {"bad name", {{"meta.json", "{}"}, {"a.b.json", "{}"}}, true, pw,
       "could not extract zip: invalid filename in zip: a.b.json", ""},
      {"duplicate", {{"abcd", "1"}, {"abcd", "2"}}, false, pw, "could not extract zip: open {tmp}/abcd: file exists", ""},
      {"wrong password", webapp_archive(), true, "not the password", "invalid password", ""},
      {"plaintext given to decrypt", plain_archive(), true, pw, "not encrypted", ""},
      {"encrypted given to encrypt", webapp_archive(), false, pw, "the export data is already encrypted", ""},
      {"version 2 decrypt", {{"meta.json", v2_meta}}, true, pw, "this export version (2) is not supported", ""},
      {"version 2 encrypt", {{"meta.json", v2_meta}}, false, pw, "this export version (2) is not supported", ""},
      {"no meta", {{"operations.json", "[]"}}, true, pw, "open {tmp}/meta.json: no such file or directory", ""},
      {"number in a value member", webapp_with("operations.json", R"([{"guid":"g","name":"n","data":{"_n":5}}])"),
       true, pw, "expecting string value for 5",
       "warning: failed to decrypt _n in operation g (n): expecting string value for 5\n"},
      {"string in a map member", webapp_with("operations.json", R"([{"data":{"__m":"s"}}])"), true, pw,
       "expecting __ key to be a map", ""},
      {"damaged blob", webapp_with("blobchunked", damaged_blob), true, pw,
       "error processing file {tmp}/blobchunked: decryption failed at chunk: crypto failed", ""},
      {"number no double holds", huge_number, false, pw, "cannot decode operations.json: number out of range: 1e400",
       ""},
      {"short password", plain_archive(), false, " 1234567 ",
       "failed to generate key: password is too short, must be at least 8 characters",
       " - workspace key fingerprint: "},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    testing::CapturedOutput out;
    // Each row gets its own scratch directory, so files left by one failure cannot affect the next
    // row.
    ScratchDir scratch;
    const std::string in = scratch.file("in.zip"), out_path = scratch.file("out.zip");
    testing::write_zip(in, run.input);
    auto ok = run.decrypt ? decrypt_export(in, out_path, run.password, out.file())
                          : encrypt_export(in, out_path, run.password, out.file());
    ASSERT_FALSE(ok);
    std::string expected = run.message;
    // Swaps the 6 characters of the placeholder for the announced directory and the platform's
    // separator, since messages carry real paths.
    if (auto at = expected.find("{tmp}/"); at != std::string::npos) {
      expected.replace(at, 6, announced_temp_dir(out.text()) + files::separator());
    }
    EXPECT_EQ(ok.error().message, expected);
    if (!run.printed.empty()) {
      EXPECT_NE(out.text().find(run.printed), std::string::npos) << out.text();
    }
    // Holds for every row because each fails after the temporary directory was made.
    EXPECT_NE(out.text().find(" - removing temporary directory "), std::string::npos);
    EXPECT_FALSE(files::path_exists(out_path));
    EXPECT_TRUE(scratch.tmp_entries().empty());
  }
}

// Both directions must refuse a path taken by a file, a directory or a link, before they print or
// create anything.
TEST(ExportFailures, ExistingOutputIsRefusedBeforeAnythingHappens) {
  ScratchDir scratch;
  const std::string in = scratch.file("in.zip");
  testing::write_zip(in, webapp_archive());
  ASSERT_TRUE(files::write_private_file(scratch.file("file.zip"), "mine"));
  std::filesystem::create_directory(scratch.file("dir.zip"));
  std::vector<const char*> names{"file.zip", "dir.zip"};
  // Creating a link takes a privilege on Windows.
  std::error_code no_link;
  // The link's target does not exist, so a check that followed links would call the path free.
  // Where links cannot be made, the case is left out and the others still run.
  std::filesystem::create_symlink(scratch.file("nowhere"), scratch.file("dangling.zip"), no_link);
  if (!no_link) names.push_back("dangling.zip");
  for (const char* name : names) {
    for (bool decrypt : {true, false}) {
      testing::CapturedOutput out;
      const std::string target = scratch.file(name);
      auto ok = decrypt ? decrypt_export(in, target, fixture::k_password, out.file())
                        : encrypt_export(in, target, fixture::k_password, out.file());
      ASSERT_FALSE(ok);
      EXPECT_EQ(ok.error().message, "a file or directory already exists in " + target);
      // Empty output shows that the refusal came before the temporary directory was announced.
      EXPECT_EQ(out.text(), "");
    }
  }
  EXPECT_EQ(files::read_file(scratch.file("file.zip")).value(), "mine");
  EXPECT_TRUE(scratch.tmp_entries().empty());

  testing::CapturedOutput out;
  // The password plays no part here, as unpacking fails before it is looked at. Only the start of
  // the message is compared, which leaves the system's own wording of the cause open.
  auto missing = decrypt_export(scratch.file("missing.zip"), scratch.file("out.zip"), "whatever1", out.file());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("could not extract zip: open " + scratch.file("missing.zip")));
}

}  // namespace
}  // namespace nuvrel::archive
