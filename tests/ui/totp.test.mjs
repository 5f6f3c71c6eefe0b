// The code generator against the reference values of RFC 6238 (SHA-1, 8 digits there; the
// last 6 digits are what a 6-digit authenticator shows).
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { base32Decode, totp } from './totp.mjs'

// "12345678901234567890" in Base32.
const RFC_SECRET = 'GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ'

test('codes match the RFC 6238 test vectors', () => {
  assert.equal(base32Decode(RFC_SECRET).toString(), '12345678901234567890')
  for (const [time, code] of [
    [59, '287082'],
    [1111111109, '081804'],
    [1234567890, '005924'],
    [2000000000, '279037'],
  ]) {
    assert.equal(totp(RFC_SECRET, time), code, `time ${time}`)
  }
})
