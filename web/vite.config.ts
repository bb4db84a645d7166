/// <reference types="vitest/config" />
import { fileURLToPath, URL } from 'node:url'
import { defineConfig, type Plugin } from 'vite'
import vue from '@vitejs/plugin-vue'

// The packaged typefaces list a WOFF fallback after every WOFF2 file. Every
// webview the app runs in reads WOFF2, so the fallbacks would only make the
// embedded bundle larger.
function woff2Only(): Plugin {
  return {
    name: 'orlavex:woff2-only',
    enforce: 'pre',
    transform(code, id) {
      if (!/@fontsource[\\/].*\.css$/.test(id)) return null
      return code.replace(/,\s*url\([^)]*\.woff\)\s*format\(['"]woff['"]\)/g, '')
    },
  }
}

// The native host embeds dist/ and serves it on its own scheme, so every asset
// path is relative to the index page.
export default defineConfig({
  plugins: [vue(), woff2Only()],
  base: './',
  resolve: {
    alias: { '@': fileURLToPath(new URL('.', import.meta.url)) },
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
  },
  server: { port: 1420, strictPort: true },
  test: {
    environment: 'happy-dom',
    include: ['tests/**/*.test.ts'],
    restoreMocks: true,
    unstubGlobals: true,
  },
})
