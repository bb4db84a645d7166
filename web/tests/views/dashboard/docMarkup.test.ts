import { afterEach, describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { inlineRuns, parseDocMarkup } from '@/views/dashboard/docMarkup'
import { HELP_SECTIONS } from '@/views/dashboard/helpArticles'

afterEach(() => {
  document.body.innerHTML = ''
})

describe('help markup', () => {
  it('reads headings, sub-headings, bullets and paragraphs line by line, skipping empty lines', () => {
    const source = `

## Reading Plans
**Adding days**
A day has **one or more** chapters.

- Tap **Publish** when ready
****
**a**
`
    expect(parseDocMarkup(source)).toEqual([
      { kind: 'heading', text: 'Reading Plans' },
      { kind: 'subheading', text: 'Adding days' },
      { kind: 'paragraph', runs: [{ text: 'A day has ', bold: false }, { text: 'one or more', bold: true }, { text: ' chapters.', bold: false }] },
      { kind: 'bullet', runs: [{ text: 'Tap ', bold: false }, { text: 'Publish', bold: true }, { text: ' when ready', bold: false }] },
      // Four characters or fewer is no sub-heading.
      { kind: 'paragraph', runs: [] },
      { kind: 'subheading', text: 'a' },
    ])
  })

  it('bolds pairs of markers only; a marker without a partner stays as written', () => {
    expect(inlineRuns('a **b** c **d')).toEqual([
      { text: 'a ', bold: false },
      { text: 'b', bold: true },
      { text: ' c **d', bold: false },
    ])
  })

  it('has fifteen articles, each opening with its heading and carrying its sub-headings', () => {
    const articles = HELP_SECTIONS.flatMap((s) => s.articles)
    expect(articles).toHaveLength(15)
    expect(HELP_SECTIONS.map((s) => s.articles.length)).toEqual([3, 3, 3, 3, 3])
    for (const article of articles) {
      const blocks = parseDocMarkup(article.body)
      expect(blocks[0].kind, article.id).toBe('heading')
      expect(blocks.filter((b) => b.kind === 'subheading').length, article.id).toBeGreaterThanOrEqual(2)
    }
  })

  it('draws markup as text, never as HTML', async () => {
    const { default: DocumentationBrowser } = await import('@/views/dashboard/DocumentationBrowser.vue')
    const original = HELP_SECTIONS[0].articles[0].body
    HELP_SECTIONS[0].articles[0].body = '## <img src=x onerror="alert(1)">\n- **<b>bold</b>** <script>x()</script>'
    try {
      const wrapper = mount(DocumentationBrowser, { props: { open: true }, attachTo: document.body })
      await wrapper.vm.$nextTick()
      const article = document.querySelector('.docs-browser__article')!
      expect(article.querySelector('img, script, b')).toBeNull()
      expect(article.querySelector('h3')!.textContent).toBe('<img src=x onerror="alert(1)">')
      expect(article.querySelector('strong')!.textContent).toBe('<b>bold</b>')
      wrapper.unmount()
    } finally {
      HELP_SECTIONS[0].articles[0].body = original
    }
  })
})
