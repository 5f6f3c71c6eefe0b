// @vitest-environment node
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'
import { DEV_PAGE_DIR, pageDir } from '../page-dir.js'
import config from '../vite.config.js'

const frontendDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..')
const projectDir = path.dirname(frontendDir)

describe('where the page is built', () => {
  it.each([
    ['the dev preset\'s build tree by default', {}, path.join(projectDir, 'build', 'dev', 'page')],
    ['the folder QUORLIN_PAGE_DIR names', { QUORLIN_PAGE_DIR: '/tmp/x/page' }, '/tmp/x/page'],
    ['a relative QUORLIN_PAGE_DIR from the working folder', { QUORLIN_PAGE_DIR: 'out/page' }, path.resolve('out/page')],
  ])('%s', (_name, env, dir) => {
    expect(pageDir(env)).toBe(dir)
  })

  it('a build by hand writes outside the sources and empties its folder first', () => {
    const outDir = path.resolve(frontendDir, config.build.outDir)
    expect(outDir).toBe(process.env.QUORLIN_PAGE_DIR ? path.resolve(process.env.QUORLIN_PAGE_DIR) : DEV_PAGE_DIR)
    expect(outDir.startsWith(frontendDir + path.sep)).toBe(false)
    expect(config.build.emptyOutDir).toBe(true)
  })
})
