import { describe, expect, it } from 'vitest'
import { fingerprintText, formatDuration, initialOf, isSixCharacterCode } from './format.js'

describe('fingerprintText', () => {
  it.each([
    ['empty identifier', '', '硬件芯片安全就绪'],
    ['missing identifier', undefined, '硬件芯片安全就绪'],
    ['40 characters keep the first 18', 'UUID-0123456789ABCDEF0123456789ABCDEF012', 'UUID-0123456789ABC...'],
    ['short identifier', 'UUID-1', 'UUID-1...'],
  ])('%s', (_name, uuid, expected) => {
    expect(fingerprintText(uuid)).toBe(expected)
  })
})

describe('isSixCharacterCode', () => {
  it.each([
    ['six digits', '123456', true],
    ['five digits', '12345', false],
    ['inner space counts', '123 45', true],
    ['outer spaces are trimmed', ' 12345 ', false],
    ['six letters', 'abcdef', true],
    ['empty', '', false],
  ])('%s', (_name, code, expected) => {
    expect(isSixCharacterCode(code)).toBe(expected)
  })
})

describe('initialOf', () => {
  it.each([
    ['Chinese name', '林思远', '用', '林'],
    ['missing name', undefined, '验', '验'],
    ['empty name', '', '密', '密'],
    ['astral character stays whole', '𠀋先生', '用', '𠀋'],
  ])('%s', (_name, name, fallback, expected) => {
    expect(initialOf(name, fallback)).toBe(expected)
  })
})

describe('formatDuration', () => {
  it.each([
    [0, '00:00:00'],
    [1, '00:00:01'],
    [3661, '01:01:01'],
    [86400, '24:00:00'],
    [360000, '100:00:00'],
  ])('%i seconds', (seconds, expected) => {
    expect(formatDuration(seconds)).toBe(expected)
  })
})
