// @vitest-environment node
import { mkdtemp, readdir, readFile, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { build } from 'vite'

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..')
let outDir

beforeAll(async () => {
  outDir = await mkdtemp(path.join(tmpdir(), 'quorlin-dist-'))
  await build({ root, logLevel: 'silent', build: { outDir, emptyOutDir: true } })
}, 60000)

afterAll(async () => {
  await rm(outDir, { recursive: true, force: true })
})

describe('built page', () => {
  it('is index.html with one hashed script and one hashed style sheet under /assets/', async () => {
    const assets = (await readdir(path.join(outDir, 'assets'))).sort()
    expect(assets).toHaveLength(2)
    expect(assets[0]).toMatch(/^index-[\w-]{8,}\.js$/)
    expect(assets[1]).toMatch(/^style-[\w-]{8,}\.css$/)
    const html = await readFile(path.join(outDir, 'index.html'), 'utf8')
    expect(html).toContain('<title>client</title>')
    expect(html).toContain('<meta name="viewport"')
    expect(html).toContain('<div id="app"></div>')
    expect([...html.matchAll(/<script[^>]*src="([^"]+)"/g)].map((m) => m[1])).toEqual([`/assets/${assets[0]}`])
    expect([...html.matchAll(/<link[^>]*href="([^"]+)"/g)].map((m) => m[1])).toEqual([`/assets/${assets[1]}`])
  })

  it('its style sheet fetches nothing from elsewhere (system fonts, inline icons)', async () => {
    const assets = await readdir(path.join(outDir, 'assets'))
    const css = await readFile(path.join(outDir, 'assets', assets.find((a) => a.endsWith('.css'))), 'utf8')
    expect(css).not.toMatch(/url\(\s*['"]?(https?:)?\/\//)
    expect(css).not.toMatch(/@import/)
  })
})
