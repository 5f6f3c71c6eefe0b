// Where the built page is: QUORLIN_PAGE_DIR when set (CMake sets it to <build dir>/page),
// else the dev preset's build tree, the one `cmake --build --preset dev` writes. Nothing is
// written into the sources.
import path from 'node:path'
import { fileURLToPath } from 'node:url'

const frontendDir = path.dirname(fileURLToPath(import.meta.url))

export const DEV_PAGE_DIR = path.resolve(frontendDir, '..', 'build', 'dev', 'page')

export function pageDir(env = process.env) {
  return env.QUORLIN_PAGE_DIR ? path.resolve(env.QUORLIN_PAGE_DIR) : DEV_PAGE_DIR
}

// Vite's cache beside the page, never the shared node_modules/.vite: it holds the lock with
// which Vite refuses a second build of the same project, and builds into different folders
// must not refuse each other.
export function pageCacheDir(env = process.env) {
  return `${pageDir(env)}-vite-cache`
}
