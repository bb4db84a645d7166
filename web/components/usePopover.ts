import { onBeforeUnmount, ref, type Ref } from 'vue'

/**
 * Open state of a panel that hangs from a trigger inside `root`. While it is
 * open, a press anywhere outside `root` closes it and every key press on the
 * page goes to `onKeydown`; it closes when its component goes away.
 */
export function usePopover(root: Ref<HTMLElement | null>, onKeydown: (event: KeyboardEvent) => void) {
  const open = ref(false)

  function onOutsidePress(event: Event) {
    if (root.value && !root.value.contains(event.target as Node)) setOpen(false)
  }

  function setOpen(next: boolean) {
    if (open.value === next) return
    open.value = next
    const method = next ? 'addEventListener' : 'removeEventListener'
    document[method]('pointerdown', onOutsidePress, true)
    document[method]('keydown', onKeydown as EventListener)
  }

  onBeforeUnmount(() => setOpen(false))
  return { open, setOpen }
}
