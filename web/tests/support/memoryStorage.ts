import { vi } from 'vitest'

/** A plain in-memory local storage whose methods tests can spy on or break. */
export class MemoryStorage implements Storage {
  private items = new Map<string, string>()
  get length() {
    return this.items.size
  }
  key(index: number) {
    return Array.from(this.items.keys())[index] ?? null
  }
  getItem(key: string) {
    return this.items.get(key) ?? null
  }
  setItem(key: string, value: string) {
    this.items.set(key, String(value))
  }
  removeItem(key: string) {
    this.items.delete(key)
  }
  clear() {
    this.items.clear()
  }
  keys() {
    return Array.from(this.items.keys())
  }
}

/** Installs a fresh MemoryStorage as window.localStorage for the current test. */
export function useMemoryStorage(): MemoryStorage {
  const storage = new MemoryStorage()
  vi.stubGlobal('localStorage', storage)
  return storage
}
