import { computed, useAttrs } from 'vue'

/**
 * Fields put class and style on their outer box and every other attribute
 * (aria-label, data-*, listeners such as keydown) on the control itself.
 */
export function useFieldAttrs() {
  const attrs = useAttrs()
  const rootAttrs = computed(() => ({ class: attrs.class, style: attrs.style }))
  const controlAttrs = computed(() => {
    const { class: _class, style: _style, ...rest } = attrs
    return rest
  })
  return { rootAttrs, controlAttrs }
}
