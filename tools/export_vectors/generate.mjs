// Computes the fixed vectors of the export self-test and of the archive
// fixture with @noble/hashes and @noble/ciphers, so that the expected values
// never come from the code they check. Writes two C++ headers; see README.md.
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { scrypt } from '@noble/hashes/scrypt.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { xchacha20poly1305, chacha20, hchacha } from '@noble/ciphers/chacha.js';
import { poly1305 } from '@noble/ciphers/_poly1305.js';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const utf8 = (s) => new Uint8Array(Buffer.from(s, 'utf8'));
const hex = (b) => Buffer.from(b).toString('hex');
const b64 = (b) => Buffer.from(b).toString('base64');
const concat = (...parts) => new Uint8Array(Buffer.concat(parts.map((p) => Buffer.from(p))));
// Deterministic "random" bytes: the vectors must not change between runs.
const derived = (label, n) => sha256(utf8(label)).slice(0, n);

function expectLength(name, bytes, n) {
  if (bytes.length !== n) throw new Error(`${name}: ${bytes.length} bytes, expected ${n}`);
}

// White space of the password rule (Unicode White_Space), trimmed at both ends.
const kWhiteSpace = new Set([0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x20, 0x85, 0xa0, 0x1680,
  0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200a,
  0x2028, 0x2029, 0x202f, 0x205f, 0x3000]);
function trimWhiteSpace(s) {
  const cps = [...s];
  while (cps.length && kWhiteSpace.has(cps[0].codePointAt(0))) cps.shift();
  while (cps.length && kWhiteSpace.has(cps[cps.length - 1].codePointAt(0))) cps.pop();
  return cps.join('');
}
const deriveKey = (password, salt, N) =>
  scrypt(utf8(trimWhiteSpace(password)), salt, { N, r: 8, p: 1, dkLen: 32 });

function sealSingleShot(plaintext, key, nonce) {
  return concat(nonce, xchacha20poly1305(key, nonce).encrypt(plaintext));
}

// libsodium's XChaCha20-Poly1305 secret-stream, written from its published
// construction: HChaCha20 subkey, IETF ChaCha20 with a 32-bit counter, the
// tag byte in its own block, Poly1305 over the padded fields.
function u32le(bytes) {
  return new Uint32Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
}
function hchacha20(key, nonce16) {
  const sigma = new Uint32Array([0x61707865, 0x3320646e, 0x79622d32, 0x6b206574]);
  const out = new Uint32Array(8);
  hchacha(sigma, u32le(key), u32le(nonce16), out);
  return new Uint8Array(out.buffer);
}
function le64(n) {
  const b = new Uint8Array(8);
  new DataView(b.buffer).setBigUint64(0, BigInt(n), true);
  return b;
}
class SecretStreamPush {
  constructor(key, header) {
    this.k = hchacha20(key, header.slice(0, 16));
    this.nonce = concat([1, 0, 0, 0], header.slice(16, 24));
  }
  push(message, tag) {
    if (tag !== 0 && tag !== 3) throw new Error('only MESSAGE and FINAL are used here');
    const polyKey = chacha20(this.k, this.nonce, new Uint8Array(64), undefined, 0).slice(0, 32);
    const block = new Uint8Array(64);
    block[0] = tag;
    const tagBlock = chacha20(this.k, this.nonce, block, undefined, 1);
    const c = chacha20(this.k, this.nonce, message, undefined, 2);
    // libsodium pads by (0x10 - 64 + mlen) & 0xf, which is not the complement to 16.
    const pad = (0x10 - 64 + c.length) & 0xf;
    const mac = poly1305(concat(tagBlock, c, new Uint8Array(pad), le64(0), le64(64 + c.length)), polyKey);
    for (let i = 0; i < 8; i++) this.nonce[4 + i] ^= mac[i];
    new DataView(this.nonce.buffer).setUint32(0, new DataView(this.nonce.buffer).getUint32(0, true) + 1, true);
    return concat([tagBlock[0]], c, mac);
  }
}
function be32(n) {
  const b = new Uint8Array(4);
  new DataView(b.buffer).setUint32(0, n, false);
  return b;
}
/// The chunked file format with the given chunk sizes (the reader accepts any).
function chunkedFile(plaintext, key, header, sizes) {
  const stream = new SecretStreamPush(key, header);
  const parts = [utf8('NUVRENC1'), header];
  let offset = 0;
  sizes.forEach((size, i) => {
    const tag = i === sizes.length - 1 ? 3 : 0;
    const msg = stream.push(plaintext.slice(offset, offset + size), tag);
    parts.push(be32(msg.length), msg);
    offset += size;
  });
  if (offset !== plaintext.length) throw new Error('chunk sizes do not cover the plaintext');
  return concat(...parts);
}

// ---- self-test vectors ----------------------------------------------------
const testKey = derived('nuvrel self-test key', 32);
const testNonce = derived('nuvrel self-test nonce', 24);
const otherKey = derived('nuvrel self-test other key', 32);
const staticKey = derived('nuvrel self-test static key', 32);
const staticNonce = derived('nuvrel self-test static nonce', 24);
const edgeNonce = concat(utf8('NUVRENC'), derived('nuvrel self-test edge nonce', 17));

const trimmedPassword = '密码保护2026Nuvrel👩‍💻🧑‍🤝‍🧑';
const testPassword = '  ' + trimmedPassword;
const masterKey = deriveKey(testPassword, testNonce, 4);

let complex = '𝔘𝔫𝔦𝔠𝔬𝔡𝔢 𐐷𐐸 👨‍👩‍👧‍👦🏳️‍🌈 Ça été très àpre, Æsir Øre ñandú; 漢字かなカナ한국어 ' +
  'مرحبا بالعالم Привет, мир! cafe\u0301 Z\u0351\u036b\u0343\u036a\u0302\u036b\u033d\u034f' +
  '\u0334\u0319\u0324\u031e\u0349\u035a\u032f\u031e\u0320\u034da\u0300\u0301\u0302\u0303' +
  '\u0304\u0305\u0306\u0307\u0308\u0309\u030a\u030b\u030c\u030d\u030e\u030f\u0310lgo ' +
  'Ελληνικά עברית हिन्दी ภาษาไทย Tiếng Việt ქართული Հայերեն 𝒮𝒸𝓇𝒾𝓅𝓉 🧪🔬 ';
const complexTarget = 440;
while (utf8(complex).length < complexTarget) complex += '.';
if (utf8(complex).length !== complexTarget) throw new Error('complex message does not fit 440 bytes');
const complexKey = deriveKey(complex, testNonce, 4);

const staticText = 'Ünïcödé static vector — the web app sealed this for us: 秘密 🔐 end.';
const staticPlain = utf8(staticText);
expectLength('static plaintext', staticPlain, 78);
const staticCipher = sealSingleShot(staticPlain, staticKey, staticNonce);
expectLength('static ciphertext', staticCipher, 118);

const symText = 'Symmetric test message: XChaCha20-Poly1305 with a fixed nonce — ключ, 鍵, مفتاح, klucz!!! ✓';
const symPlain = utf8(symText);
expectLength('symmetric message', symPlain, 105);
const symCipher = b64(sealSingleShot(symPlain, testKey, testNonce));
if (symCipher.length !== 196) throw new Error('symmetric ciphertext base64 length');

const smallText = 'small chunked msg: héllo wörld 🌍!!';
expectLength('small message', utf8(smallText), 39);

// ---- archive fixture: what the web app writes ------------------------------
const fixturePassword = 'correct horse battery staple';
const fixtureN = 1024;
const fixtureSalt = derived('nuvrel fixture salt', 16);
const fixtureWorkspaceKey = derived('nuvrel fixture workspace key', 32);
const fixtureMaster = deriveKey(fixturePassword, fixtureSalt, fixtureN);
const wrapped = sealSingleShot(fixtureWorkspaceKey, fixtureMaster, derived('nuvrel fixture wrap nonce', 24));
expectLength('wrapped key', wrapped, 72);
let nonceCounter = 0;
const sealValue = (jsonText) =>
  b64(sealSingleShot(utf8(jsonText), fixtureWorkspaceKey, derived(`nuvrel fixture value ${nonceCounter++}`, 24)));

const fixtureMeta = JSON.stringify({
  version: '1',
  date: '2026-03-04T05:06:07.250+01:00',
  key: {
    author: 'Ada <ada@example.org>',
    enc_workspace_key_b64: b64(wrapped),
    kdf_salt: b64(fixtureSalt),
    kdf_cost_factor: fixtureN,
    is_encrypted: true,
  },
  custom_css: 'a > b { color: red }',
  extra_member: 'dropped',
}, null, 2);
// Written as text so that the big integers keep every digit.
const rewoundData = `{"_title":"${sealValue('"Rewound title"')}","plain":1}`;
const fixtureOperations = `[
  {
    "guid": "op1",
    "by_guid": null,
    "name": "record.create",
    "sd": false,
    "data": {
      "_title": "${sealValue('"Hello <world> & co"')}",
      "_count": "${sealValue('9007199254740993')}",
      "_empty": "",
      "_list": "${sealValue('[1,2.5,"x",{"z":1,"a":null}]')}",
      "__props": {
        "status": "${sealValue('"done"')}",
        "nested": "${sealValue('{"b":true,"a":18446744073709551615}')}"
      },
      "plain": "left alone",
      "unknown": 12345678901234567890
    },
    "meta": ${JSON.stringify(JSON.stringify({ rewound: { data: rewoundData }, zeta: 1, alpha: 'a' }))},
    "created_at": 1772600000000,
    "server_created_at": 1772600000123,
    "ignored": true
  },
  {
    "guid": "op2",
    "by_guid": "user-7",
    "name": "record.update",
    "sd": true,
    "data": null,
    "meta": "{ \\"not\\": \\"rewound\\" }",
    "created_at": -1,
    "server_created_at": 0
  }
]`;
const blobPlain = new Uint8Array(100).map((_, i) => (i * 37 + 11) & 0xff);
const blobChunked = chunkedFile(blobPlain, fixtureWorkspaceKey, derived('nuvrel fixture stream header', 24), [40, 40, 20]);
const legacyPlain = utf8('legacy single-shot blob');
const blobLegacy = sealSingleShot(legacyPlain, fixtureWorkspaceKey, derived('nuvrel fixture legacy nonce', 24));
const emptyChunked = chunkedFile(new Uint8Array(0), fixtureWorkspaceKey, derived('nuvrel fixture empty header', 24), [0]);

// ---- output ----------------------------------------------------------------
const cstr = (s) => '"' + s.replace(/\\/g, '\\\\').replace(/"/g, '\\"').replace(/\n/g, '\\n') + '"';
const banner = (what) => `// Generated by tools/export_vectors/generate.mjs with @noble/hashes and
// @noble/ciphers; do not edit. ${what}
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
`;
const constant = (name, value) => `inline constexpr std::string_view ${name} = ${cstr(value)};\n`;
const byteArray = (name, bytes) => `inline constexpr std::array<std::uint8_t, ${bytes.length}> ${name} = {\n` +
  [...Array(Math.ceil(bytes.length / 12)).keys()].map((row) => '    ' +
    [...bytes.slice(row * 12, row * 12 + 12)].map((b) => '0x' + b.toString(16).padStart(2, '0')).join(', ')).join(',\n') +
  '};\n';

writeFileSync(join(root, 'src/archive/self_check_vectors.h'), banner('The self-test vectors.') + `
namespace nuvrel::archive::vectors {

${byteArray('k_test_key', testKey)}${constant('k_test_key_hex', hex(testKey))}${byteArray('k_test_nonce', testNonce)}${constant('k_test_nonce_hex', hex(testNonce))}
${byteArray('k_other_key', otherKey)}${byteArray('k_edge_nonce', edgeNonce)}
${constant('k_test_password', testPassword)}${constant('k_test_password_trimmed', trimmedPassword)}${constant('k_master_key_hex', hex(masterKey))}
${constant('k_complex_message', complex)}${constant('k_complex_message_hex', hex(utf8(complex)))}${constant('k_complex_key_hex', hex(complexKey))}
${byteArray('k_static_key', staticKey)}${constant('k_static_ciphertext_b64', b64(staticCipher))}${constant('k_static_plaintext', staticText)}
${constant('k_symmetric_message', symText)}${constant('k_symmetric_ciphertext_b64', symCipher)}
${constant('k_small_message', smallText)}
}  // namespace nuvrel::archive::vectors
`);

writeFileSync(join(root, 'src/archive/webapp_fixture_test.h'), banner('An encrypted archive as the web app writes it.') + `
namespace nuvrel::archive::fixture {

${constant('k_password', fixturePassword)}${constant('k_workspace_key_hex', hex(fixtureWorkspaceKey))}
${constant('k_meta_json', fixtureMeta)}
${constant('k_operations_json', fixtureOperations)}
// 100 bytes, byte i = (37 i + 11) mod 256, in chunks of 40, 40 and 20 bytes.
${constant('k_blob_chunked_b64', b64(blobChunked))}${constant('k_blob_legacy_b64', b64(blobLegacy))}${constant('k_blob_legacy_plaintext', 'legacy single-shot blob')}${constant('k_blob_empty_b64', b64(emptyChunked))}
}  // namespace nuvrel::archive::fixture
`);
console.log('wrote src/archive/self_check_vectors.h and src/archive/webapp_fixture_test.h');
