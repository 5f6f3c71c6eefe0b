import { describe, expect, it } from 'vitest'
import {
  activeProfileOf,
  gatewayForConnect,
  loginFormFromConfig,
  mergeStoredKeys,
  saveFailureOf,
  withLoginPrefs,
} from './settings.js'

describe('loginFormFromConfig', () => {
  it.each([
    [
      'remembered password fills all three',
      { remember_password: true, saved_password: 'pa55word', saved_username: 'alice' },
      { username: 'alice', password: 'pa55word', rememberPassword: true },
    ],
    [
      'remembered password without a name',
      { remember_password: true, saved_password: 'pa55word' },
      { username: '', password: 'pa55word', rememberPassword: true },
    ],
    [
      'remember with an empty saved password fills only the name',
      { remember_password: true, saved_password: '', saved_username: 'alice' },
      { username: 'alice', password: '', rememberPassword: false },
    ],
    [
      'not remembering ignores a stored password',
      { remember_password: false, saved_password: 'pa55word', saved_username: 'bob' },
      { username: 'bob', password: '', rememberPassword: false },
    ],
    ['nothing stored', { saved_username: '' }, { username: '', password: '', rememberPassword: false }],
  ])('%s', (_name, config, expected) => {
    expect(loginFormFromConfig(config)).toEqual(expected)
  })
})

describe('withLoginPrefs', () => {
  it.each([
    ['remembering keeps the password', true, 'secret1', 'secret1'],
    ['not remembering stores an empty password', false, 'secret1', ''],
  ])('%s', (_name, remember, password, saved) => {
    const config = withLoginPrefs({ mtu: 1400 }, { username: 'alice', password, rememberPassword: remember })
    expect(config).toEqual({ mtu: 1400, saved_username: 'alice', remember_password: remember, saved_password: saved })
  })
})

describe('gatewayForConnect', () => {
  it('takes the master with exactly five keys', () => {
    const list = [
      { id: 'a', name: 'A', region: 'r', public_ip: '1.1.1.1:1', protocol: 'x', listen_port: 1 },
      { id: 'b', name: 'B', region: '', public_ip: '', is_master: true, listen_port: 51820, cpu: 5 },
    ]
    expect(gatewayForConnect(list)).toEqual({
      id: 'b', name: 'B', region: '本地核心节点', public_ip: '127.0.0.1:8080', protocol: 'WireGuard',
    })
  })
  it('falls back to the first gateway', () => {
    const list = [{ id: 'a', name: 'A', region: 'r', public_ip: '1.1.1.1:1', protocol: 'WG', is_master: 'true' }, { id: 'b' }]
    expect(gatewayForConnect(list)).toEqual({ id: 'a', name: 'A', region: 'r', public_ip: '1.1.1.1:1', protocol: 'WG' })
  })
})

describe('activeProfileOf', () => {
  it.each([
    ['active one', [{ id: 'a' }, { id: 'b', is_active: true }], 'b'],
    ['first without an active one', [{ id: 'a' }, { id: 'b' }], 'a'],
    ['none for an empty list', [], undefined],
  ])('%s', (_name, list, id) => {
    expect(activeProfileOf(list)?.id).toBe(id)
  })
})

describe('mergeStoredKeys', () => {
  const base = { active_profile: 'a.quorlin', server_url: 'http://old:1', saved_username: 'u' }
  it.each([
    ['App changed the active profile', { ...base, mtu: 1 }, { ...base, active_profile: 'b.quorlin' }, { active_profile: 'b.quorlin', server_url: 'http://old:1' }],
    ['a page edit App did not touch stays', { ...base, server_url: 'http://edited:2' }, base, { active_profile: 'a.quorlin', server_url: 'http://edited:2' }],
    ['App change wins over an edit of the same key', { ...base, server_url: 'http://edited:2' }, { ...base, server_url: 'http://new:3' }, { server_url: 'http://new:3' }],
    ['no answer keeps the page copy', { ...base, server_url: 'http://edited:2' }, null, { server_url: 'http://edited:2' }],
  ])('%s', (_name, page, stored, expected) => {
    const merged = mergeStoredKeys(page, base, stored)
    expect(merged).toMatchObject(expected)
    expect(merged.mtu).toBe(page.mtu)
  })
})

describe('saveFailureOf', () => {
  it.each([
    ['the saved answer', '配置已保存并生效', ''],
    [
      'a failed write',
      '配置保存失败，仅本次运行有效: write x: No space left on device',
      '配置保存失败，仅本次运行有效: write x: No space left on device',
    ],
    ['no answer', undefined, ''],
    ['a result map from a fake', { success: true, message: '配置已保存并生效' }, ''],
  ])('%s', (_name, answer, expected) => {
    expect(saveFailureOf(answer)).toBe(expected)
  })
})
