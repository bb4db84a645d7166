// Answers that arrive after a store was reset (a sign-out) belong to the user
// who was signed in before and must not land in the lists of the next one.

export interface SignInEpoch {
  /** Marks the start of a call; the returned test says whether no reset happened since. */
  start(): () => boolean
  /** Called by reset. */
  advance(): void
}

export function createSignInEpoch(): SignInEpoch {
  let epoch = 0
  return {
    start() {
      const started = epoch
      return () => started === epoch
    },
    advance() {
      epoch++
    },
  }
}
