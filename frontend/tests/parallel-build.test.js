// @vitest-environment node
// Two build directories build the page at the same time, as two presets built at once do.
import { execFile } from 'node:child_process'
import { access, mkdtemp, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { promisify } from 'node:util'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..')
const vite = path.join(root, 'node_modules', 'vite', 'bin', 'vite.js')
const BUILD_LIMIT_MS = 60000
let parent

function buildInto(dir) {
  return promisify(execFile)(process.execPath, [vite, 'build', '--logLevel', 'error'], {
    cwd: root,
    env: { ...process.env, QUORLIN_PAGE_DIR: dir },
    timeout: BUILD_LIMIT_MS,
  })
}

beforeAll(async () => {
  parent = await mkdtemp(path.join(tmpdir(), 'quorlin-pages-'))
})

afterAll(async () => {
  await rm(parent, { recursive: true, force: true })
})

describe('page builds of two build directories', () => {
  it('run at once, each into its own folder, neither refused', async () => {
    const dirs = ['dev', 'windows'].map((name) => path.join(parent, name, 'page'))
    const outcomes = await Promise.allSettled(dirs.map(buildInto))
    expect(outcomes.map((o) => o.status === 'fulfilled' || String(o.reason?.stderr ?? o.reason))).toEqual([true, true])
    for (const dir of dirs) await expect(access(path.join(dir, 'index.html'))).resolves.toBeUndefined()
  }, BUILD_LIMIT_MS * 2)
})
