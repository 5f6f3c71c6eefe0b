import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import { pageCacheDir, pageDir } from './page-dir.js'

// The shell embeds the built page as it stands: one script and one style sheet under
// /assets/, nothing fetched from elsewhere at run time.
export default defineConfig({
  plugins: [vue()],
  base: '/',
  cacheDir: pageCacheDir(),
  build: {
    outDir: pageDir(),
    emptyOutDir: true,
    assetsDir: 'assets',
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.js', 'tests/**/*.test.js'],
  },
})
