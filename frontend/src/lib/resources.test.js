import { describe, expect, it } from 'vitest'
import {
  ELLIPSIS as E,
  copyFormOf,
  filterResources,
  formatHostRange,
  isWholeHost,
  pageCountOf,
  pageNumbers,
  pageSlice,
  protocolLabel,
  resourceKey,
  topProtocols,
} from './resources.js'

describe('pageNumbers', () => {
  it.each([
    [5, 1, [1, 2, 3, 4, 5]],
    [5, 3, [1, 2, 3, 4, 5]],
    [5, 4, [1, 2, 3, 4, 5]],
    [5, 5, [1, 2, 3, 4, 5]],
    [6, 1, [1, 2, 3, 4, E, 6]],
    [6, 3, [1, 2, 3, 4, E, 6]],
    [6, 4, [1, E, 3, 4, 5, 6]],
    [6, 6, [1, E, 3, 4, 5, 6]],
    [7, 1, [1, 2, 3, 4, E, 7]],
    [7, 3, [1, 2, 3, 4, E, 7]],
    [7, 4, [1, E, 3, 4, 5, E, 7]],
    [7, 7, [1, E, 4, 5, 6, 7]],
  ])('%i pages at page %i', (count, page, expected) => {
    expect(pageNumbers(count, page)).toEqual(expected)
  })
})

describe('paging', () => {
  const list = (n) => Array.from({ length: n }, (_, i) => ({ id: i }))
  it.each([
    [0, 1],
    [8, 1],
    [9, 2],
    [17, 3],
  ])('%i entries make %i pages', (n, pages) => {
    expect(pageCountOf(n)).toBe(pages)
  })
  it('the second of two pages holds the rest', () => {
    expect(pageSlice(list(9), 2)).toEqual([{ id: 8 }])
    expect(pageSlice(list(9), 1)).toHaveLength(8)
  })
})

describe('protocolLabel', () => {
  it.each([
    ['any on 443', { protocol: 'any', target_port: 443 }, 'ANY'],
    ['https by port', { protocol: 'tcp', target_port: 443 }, 'HTTPS'],
    ['http by port', { target_port: 80 }, 'HTTP'],
    ['port as text 22', { protocol: 'tcp', target_port: '22' }, 'SSH'],
    ['ssh on 2222', { protocol: 'ssh', target_port: 2222 }, 'SSH'],
    ['protocol upper-cased', { protocol: 'rdp', target_port: 3389 }, 'RDP'],
    ['no protocol', { target_port: 5432 }, 'TCP'],
  ])('%s', (_name, resource, expected) => {
    expect(protocolLabel(resource)).toBe(expected)
  })
})

describe('resource rules', () => {
  it.each([
    ['missing port', { target_host: 'h' }, true],
    ['empty port', { target_port: '' }, true],
    ['port 0', { target_port: 0 }, true],
    ['port text 0', { target_port: '0' }, true],
    ['port 22', { target_port: 22 }, false],
    ['missing record', undefined, false],
  ])('isWholeHost: %s', (_name, resource, expected) => {
    expect(isWholeHost(resource)).toBe(expected)
  })

  it.each([
    ['hyphen range', '10.0.0.1-10.0.0.9', '10.0.0.1 ~ 10.0.0.9'],
    ['only the first hyphen', 'a-b-c', 'a ~ b-c'],
    ['empty', '', ''],
  ])('formatHostRange: %s', (_name, host, expected) => {
    expect(formatHostRange(host)).toBe(expected)
  })

  it.each([
    ['id 0', { id: 0, name: 'x' }, '0'],
    ['id text', { id: 'r-1' }, 'r-1'],
    ['no id', { name: 'db', target_host: '10.0.0.5', target_port: 5432 }, 'db-10.0.0.5-5432'],
    ['no id and port 0', { name: 'db', target_host: '10.0.0.5', target_port: 0 }, 'db-10.0.0.5-'],
    ['null id and missing parts', { id: null, target_host: 'h' }, '-h-'],
  ])('resourceKey: %s', (_name, resource, expected) => {
    expect(resourceKey(resource)).toBe(expected)
  })
})

describe('copyFormOf', () => {
  it.each([
    ['whole host range copied as stored', { target_host: '10.0.0.1-10.0.0.9', protocol: 'ssh' }, '10.0.0.1-10.0.0.9', '✓ 已复制主机 IP: 10.0.0.1-10.0.0.9 (全端口已放行)'],
    ['ssh by port', { target_host: '10.0.0.2', target_port: 22 }, '10.0.0.2', '✓ 已复制 SSH 目标主机: 10.0.0.2'],
    ['ssh by protocol', { target_host: '10.0.0.2', target_port: 2222, protocol: 'ssh' }, '10.0.0.2', '✓ 已复制 SSH 目标主机: 10.0.0.2'],
    ['port as text 22', { target_host: 'jump', target_port: '22' }, 'jump', '✓ 已复制 SSH 目标主机: jump'],
    ['host and port', { target_host: 'wiki.corp', target_port: 443 }, 'wiki.corp:443', '✓ 已复制目标地址: wiki.corp:443'],
  ])('%s', (_name, resource, text, message) => {
    expect(copyFormOf(resource)).toEqual({ text, message })
  })
})

describe('search and pills', () => {
  const list = [
    { id: 1, name: 'Wiki', target_host: 'wiki.corp', target_port: 443, protocol: 'tcp' },
    { id: 2, name: 'Jump', target_host: '10.0.0.22', target_port: 22 },
    { id: 3, name: 'Git', target_host: 'git.corp', target_port: 2222, protocol: 'ssh' },
    { id: 4, name: 'Range', target_host: '10.1.0.1-10.1.0.9' },
    { id: 5, name: 'Db', target_host: 'db.corp', target_port: 5432, protocol: 'any' },
    { id: 6, name: 'Intranet', target_host: 'portal', target_port: 80 },
  ]
  it.each([
    ['empty search keeps all', '  ', [1, 2, 3, 4, 5, 6]],
    ['ssh finds port 22 and protocol ssh', 'ssh', [2, 3]],
    ['port digits also match hosts', '22', [2, 3]],
    ['name in any case', 'WIKI', [1]],
    ['label text', 'https', [1]],
    ['no match', 'nothing', []],
  ])('%s', (_name, search, ids) => {
    expect(filterResources(list, search).map((r) => r.id)).toEqual(ids)
  })

  it('at most three labels in first-seen order', () => {
    expect(topProtocols(list)).toEqual(['HTTPS', 'SSH', 'TCP'])
    expect(topProtocols([])).toEqual([])
  })
})
