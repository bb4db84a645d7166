// Opens a plan's passage in the Bible reader. The chapter is loaded into the
// reader's store before the route changes, so the reader shows it even where
// it does not read the route's `ref` query; the query keeps the passage in
// the address for readers that do.
import { useRouter } from 'vue-router'
import { useBibleStore } from '../../bible/bibleStore'
import { passageChapter } from './planProgress'

export function useOpenPassage() {
  const router = useRouter()
  const bible = useBibleStore()
  return (ref: string) => {
    const target = passageChapter(ref)
    if (!target) return
    // The reader shows its own message when the chapter cannot be loaded.
    bible.loadChapter(target.book, target.chapter).catch(() => {})
    void router.push({ name: 'bible', query: { ref } })
  }
}
