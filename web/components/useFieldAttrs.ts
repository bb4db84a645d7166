import { computed, useAttrs, useId } from 'vue'

/** The settings every text field has, whatever its control. */
export interface FieldProps {
  id?: string
  label?: string
  error?: string
  helper?: string
  disabled?: boolean
  required?: boolean
  name?: string
  size?: 'md' | 'sm'
}

/**
 * Fields put class and style on their outer box and every other attribute
 * (aria-label, data-*, listeners such as keydown) on the control itself.
 * `frame` is what OField draws around the control; `control` also carries the
 * id, name and state that tie the control to its label and message, and the
 * field's own props named in `passedOn` (placeholder, readonly, …).
 */
export function useFieldAttrs<P extends FieldProps>(props: P, idPrefix: string, passedOn: readonly (keyof P)[] = []) {
  const attrs = useAttrs()
  const generatedId = `${idPrefix}-${useId()}`
  const controlId = computed(() => props.id || generatedId)
  const messageId = computed(() => `${controlId.value}-message`)
  const message = computed(() => props.error || props.helper || '')

  const frame = computed(() => ({
    class: attrs.class,
    style: attrs.style,
    controlId: controlId.value,
    messageId: messageId.value,
    message: message.value,
    label: props.label,
    error: props.error,
    required: props.required,
    disabled: props.disabled,
    size: props.size,
  }))
  const control = computed(() => {
    const { class: _class, style: _style, ...rest } = attrs
    const own = Object.fromEntries(passedOn.map((key) => [key, props[key]]))
    return {
      ...rest,
      ...own,
      id: controlId.value,
      name: props.name,
      disabled: props.disabled,
      required: props.required,
      'aria-invalid': props.error ? ('true' as const) : undefined,
      'aria-describedby': message.value ? messageId.value : undefined,
    }
  })
  return { frame, control }
}
