// Where the built page is: QUORLIN_PAGE_DIR when set, else the dev preset's build tree, the
// one `cmake --build --preset dev` writes. Each build directory holds its own page (CMake
// passes --outDir); nothing is written into the sources.
import path from 'node:path'
import { fileURLToPath } from 'node:url'

const frontendDir = path.dirname(fileURLToPath(import.meta.url))

export const DEV_PAGE_DIR = path.resolve(frontendDir, '..', 'build', 'dev', 'page')

export function pageDir(env = process.env) {
  return env.QUORLIN_PAGE_DIR ? path.resolve(env.QUORLIN_PAGE_DIR) : DEV_PAGE_DIR
}
