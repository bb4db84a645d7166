// The song searches typed on the language-pack cards, one per language. They
// belong to the settings screen rather than to its songs section, so a search
// is still there after a look at another section.
import { inject, provide, reactive, type InjectionKey } from 'vue'

type PackSearches = Record<string, string>

const KEY: InjectionKey<PackSearches> = Symbol('pack-searches')

/** Called by the screen: the searches live as long as it does. */
export function providePackSearches(): PackSearches {
  const searches = reactive<PackSearches>({})
  provide(KEY, searches)
  return searches
}

/** The screen's searches, or a set of this component's own when used alone. */
export function usePackSearches(): PackSearches {
  return inject(KEY, () => reactive<PackSearches>({}), true)
}
