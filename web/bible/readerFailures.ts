// Failures of the reader in sentences a church member understands, instead of
// the browser's or the service's own words ("Failed to fetch", "Bible text
// service error 404").
import { BibleServiceHttpError, UnknownBookError } from './bibleService'
import { serverDescription } from '../core/http/apiErrors'
import { isOffline } from '../core/storage'

export const BIBLE_UNREACHABLE_MESSAGE =
  "Can't reach the Bible text right now. Check your internet connection, then try again."

/** `passage` names what was asked for, e.g. "John 3 (WEB)". */
export function readerFailureMessage(error: unknown, passage: string): string {
  const description = serverDescription(error)
  if (description) return description
  if (error instanceof UnknownBookError) return `${passage} is not a book of the Bible this reader knows.`
  if (error instanceof BibleServiceHttpError) {
    if (error.status === 404) return `${passage} is not available. The translation may not be installed; choose another one and try again.`
    return `The Bible text service had a problem opening ${passage} (error ${error.status}). Try again in a moment.`
  }
  // fetch rejects with a TypeError when no answer came back at all.
  if (isOffline() || error instanceof TypeError) return BIBLE_UNREACHABLE_MESSAGE
  return `${passage} could not be opened. Try again.`
}

/** A search that failed for another reason than "nothing found". */
export function searchFailureMessage(error: unknown): string {
  const description = serverDescription(error)
  if (description) return description
  if (error instanceof BibleServiceHttpError) return `The Bible text service had a problem (error ${error.status}). Try again in a moment.`
  if (isOffline() || error instanceof TypeError) return BIBLE_UNREACHABLE_MESSAGE
  if (error instanceof Error && error.message) return error.message
  return 'Search failed. Please try again.'
}
