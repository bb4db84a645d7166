// The screen to come back to after a self-update restarts the application.
import { storageGet, storageRemove, storageSet } from '../storage'

export const UPDATE_RETURN_ROUTE_KEY = 'orlavex:update-return-route'

/** Only paths inside this app; never the presenter window's route. */
export function isAcceptableReturnRoute(path: string | null | undefined): path is string {
  return (
    typeof path === 'string' &&
    path.startsWith('/') &&
    !path.startsWith('//') &&
    !path.startsWith('/presenter-display')
  )
}

export function saveUpdateReturnRoute(path: string): void {
  if (isAcceptableReturnRoute(path)) storageSet(UPDATE_RETURN_ROUTE_KEY, path)
}

export function clearUpdateReturnRoute(): void {
  storageRemove(UPDATE_RETURN_ROUTE_KEY)
}

/** One-shot: the stored path is removed whether or not it is usable. */
export function takeUpdateReturnRoute(): string | null {
  const path = storageGet(UPDATE_RETURN_ROUTE_KEY)
  storageRemove(UPDATE_RETURN_ROUTE_KEY)
  return isAcceptableReturnRoute(path) ? path : null
}
