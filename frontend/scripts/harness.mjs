// Serves the built page on a loopback port and opens it in the system's Chromium, recording
// every request the browser makes. Used by the screenshot and page-check scripts.
import { createServer } from 'node:http'
import { mkdtemp, readFile, rm } from 'node:fs/promises'
import { execFileSync } from 'node:child_process'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'
import { pageDir } from '../page-dir.js'

export const frontendDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..')
export const builtPageDir = pageDir()

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
}

// A static server for the built page on 127.0.0.1 with a port the system picks.
export async function serveBuiltPage() {
  const server = createServer(async (req, res) => {
    const urlPath = decodeURIComponent(new URL(req.url, 'http://x').pathname)
    const relative = urlPath === '/' ? 'index.html' : urlPath.slice(1)
    const file = path.resolve(builtPageDir, relative)
    if (!file.startsWith(builtPageDir + path.sep)) {
      res.writeHead(403).end()
      return
    }
    try {
      const body = await readFile(file)
      res.writeHead(200, { 'Content-Type': CONTENT_TYPES[path.extname(file)] ?? 'application/octet-stream' })
      res.end(body)
    } catch {
      res.writeHead(404).end()
    }
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  const { port } = server.address()
  return { origin: `http://127.0.0.1:${port}`, close: () => new Promise((r) => server.close(r)) }
}

// A stand-in control server for the page's own requests; answers each with `answer(req)`.
export async function serveControl(answer = () => ({ status: 200, body: { code: 200 } })) {
  const requests = []
  const server = createServer((req, res) => {
    let body = ''
    req.on('data', (chunk) => (body += chunk))
    req.on('end', () => {
      requests.push({ method: req.method, path: req.url, body })
      const reply = answer(req)
      res.writeHead(reply.status, {
        'Content-Type': 'application/json',
        'Access-Control-Allow-Origin': '*',
        'Access-Control-Allow-Headers': 'Content-Type',
      })
      res.end(JSON.stringify(reply.body))
    })
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  const { port } = server.address()
  return { origin: `http://127.0.0.1:${port}`, requests, close: () => new Promise((r) => server.close(r)) }
}

function chromiumPath() {
  return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim()
}

// Starts Chromium with a fresh profile; every request of every page goes into `requests`.
export async function openBrowser() {
  const userDataDir = await mkdtemp(path.join(tmpdir(), 'quorlin-page-'))
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: chromiumPath(),
    headless: true,
    viewport: { width: 430, height: 786 },
    args: [
      '--headless',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  })
  const requests = []
  context.on('request', (request) => requests.push(request.url()))
  return {
    context,
    requests,
    close: async () => {
      await context.close()
      await rm(userDataDir, { recursive: true, force: true })
    },
  }
}

// Requests that left both the page's origin and the allowed control-server origins.
export function foreignRequests(requests, allowedOrigins) {
  return requests.filter((url) => {
    if (url.startsWith('data:') || url.startsWith('blob:')) return false
    return !allowedOrigins.includes(new URL(url).origin)
  })
}

// The built index.html must reference exactly one script and one style sheet under /assets/
// with content-hashed names.
export async function checkPageShape() {
  const html = await readFile(path.join(builtPageDir, 'index.html'), 'utf8')
  const scripts = [...html.matchAll(/<script[^>]*\ssrc="([^"]+)"/g)].map((m) => m[1])
  const sheets = [...html.matchAll(/<link[^>]*rel="stylesheet"[^>]*href="([^"]+)"/g)].map((m) => m[1])
  const hashed = /^\/assets\/[\w.-]+-[\w-]{8,}\.(js|css)$/
  const problems = []
  if (scripts.length !== 1 || !hashed.test(scripts[0])) problems.push(`scripts: ${scripts.join(', ') || 'none'}`)
  if (sheets.length !== 1 || !hashed.test(sheets[0])) problems.push(`style sheets: ${sheets.join(', ') || 'none'}`)
  if (!/<title>client<\/title>/.test(html)) problems.push('title is not "client"')
  if (!/<div id="app"><\/div>/.test(html)) problems.push('no empty #app element')
  return problems
}
