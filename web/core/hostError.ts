// The one kind of failure the native host gives: its own sentence, or that
// there is no host at all. Kept apart from the bridge module so that the rule
// turning failures into sentences can know it without loading the bridge.

export const HOST_UNAVAILABLE_MESSAGE = 'The native host is not available'

export class HostError extends Error {
  constructor(message: string) {
    super(message)
    this.name = 'HostError'
  }
}

/** The host answers a failed command with plain text; anything else it might throw is read the same way. */
export function toHostError(reason: unknown, command: string): HostError {
  if (reason instanceof HostError) return reason
  const text =
    typeof reason === 'string'
      ? reason
      : reason instanceof Error
        ? reason.message
        : typeof reason === 'object' && reason !== null && typeof (reason as { message?: unknown }).message === 'string'
          ? (reason as { message: string }).message
          : ''
  return new HostError(text.trim() !== '' ? text : `The native host could not run "${command}".`)
}
