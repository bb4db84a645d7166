// Whether the window is narrower than the reader's wide layout. The shell's
// shared responsive-layout state answers the same question once it exists.
import { onBeforeUnmount, onMounted, ref, type Ref } from 'vue'

export const COMPACT_BELOW_PX = 1280

export function useCompactWindow(): Ref<boolean> {
  const measure = () => (typeof window === 'undefined' ? false : window.innerWidth < COMPACT_BELOW_PX)
  const isCompact = ref(measure())
  const onResize = () => {
    isCompact.value = measure()
  }
  onMounted(() => {
    onResize()
    window.addEventListener('resize', onResize)
  })
  onBeforeUnmount(() => window.removeEventListener('resize', onResize))
  return isCompact
}
