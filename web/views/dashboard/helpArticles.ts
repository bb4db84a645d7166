// The documentation browser's articles, written in the small help markup
// (see docMarkup.ts): "## " heading, "**…**" sub-heading, "- " bullet.

export interface HelpArticle {
  id: string
  title: string
  body: string
}

export interface HelpSection {
  id: string
  title: string
  articles: HelpArticle[]
}

export const HELP_SECTIONS: HelpSection[] = [
  {
    id: 'getting-started',
    title: 'Getting Started',
    articles: [
      {
        id: 'quickstart',
        title: 'Quick start guide',
        body: `
## Quick Start
Orlavex keeps your Bible, your reading plans, your verse notes and your Sunday slides in one place. These four steps get you going in a few minutes.

**1. Open the Bible**
Choose **Bible** in the sidebar, or press **Ctrl+2** (**⌘2** on a Mac). Pick a book from the list on the left and step through chapters with the arrows above the text.

**2. Create a reading plan**
Open **Plans** and start a new plan. Give it a title, add a day for each reading, and publish it when the schedule is ready.

**3. Write verse notes**
Right-click any verse in the reader to highlight it, save it or add a note. Your notes stay tied to the verse they belong to.

**4. Set up the Presenter**
Connect a second display, open **Presenter**, load a chapter or a song and choose **Open display**. The congregation sees the slide; you keep the controls.
`,
      },
      {
        id: 'profile',
        title: 'Setting up your profile',
        body: `
## Your Profile
Your profile tells your church family who you are. Open it from the account chip at the bottom of the sidebar and choose **Profile**.

**Display name**
This is the name others see beside your plans, posts and shared notes. Use the name people know you by at church.

**Email & password**
Your email address is how you sign in. Change your password under **Settings → Security**; choose one you do not use anywhere else.

**Church membership**
When your church administrator adds you to your church, its plans and community posts appear for you automatically. Until then you can still read, take notes and build your own plans.
`,
      },
      {
        id: 'navigation',
        title: 'Navigating the app',
        body: `
## Navigation
Everything lives in the sidebar on the left, grouped by what you are doing. Press **Ctrl+K** (**⌘K** on a Mac) to open the command palette and jump anywhere by typing a few letters.

**Study**
- **Dashboard** — your home screen: today's date, your plans, your recent activity and help.
- **Calendar** — services and church events.

**Scripture**
- **Bible** — read, search and highlight.
- **Plans** — your reading plans; the badge counts the active ones.

**Sunday**
- **Notations** — sermon notes and slide decks.
- **Presenter** — project verses, songs and slides.
- **Community** — what your church family shares.

Press **Ctrl+\\** (**⌘\\** on a Mac) to collapse or expand the sidebar. On narrow windows it folds away by itself.
`,
      },
    ],
  },
  {
    id: 'bible',
    title: 'Bible',
    articles: [
      {
        id: 'read',
        title: 'Reading Scripture',
        body: `
## Reading Scripture
The reader shows one chapter at a time in a clear serif face, with verse numbers in small blue type.

**Navigating books and chapters**
- Choose a book in the book list; it opens at chapter 1.
- Use the arrows above the text for the previous and next chapter.
- On a narrow window the book list hides; open it with the book-list button in the top bar.

**Verse display**
Open **Reading appearance** in the top bar to change the text size, the line spacing and the background: white, sepia or soft grey. Your choices are remembered on this device.

**Translation**
Your default translation is set under **Settings → Bible & translations**. In the desktop app the King James Version is stored on your computer, so you can read without a connection.
`,
      },
      {
        id: 'search',
        title: 'Searching passages',
        body: `
## Searching Passages
Open the search panel with the magnifier in the reader's top bar.

**Full-text search**
Type a word or phrase, such as **living water**, to find every verse that contains it. Type a reference, such as **John 3:16** or **Ps 23**, to go straight to that passage.

**Reading results**
Each result shows its reference and the verse text. Choose one to open its chapter with the verse brought into view.

**Search tips**
- Shorter phrases find more verses; add a word to narrow the list.
- Book names can be abbreviated: **Gen**, **Matt**, **1 Cor**.
- Search ignores capital letters.
`,
      },
      {
        id: 'highlight',
        title: 'Highlighting & annotations',
        body: `
## Highlighting & Annotations
Right-click a verse to open its menu.

**Adding a note to a verse**
- Pick one of five colours to highlight the verse; pick it again, or choose **Remove highlight**, to take it off.
- Choose **Make a note** to write a private note on the verse.
- Choose **Save verse** to keep it in your saved verses.

**Returning to notes**
Highlights and notes are kept for your account on this device and reappear whenever you open the chapter. Verse notes you keep in your journal are listed under **Notations → Verse notes**.
`,
      },
    ],
  },
  {
    id: 'plans',
    title: 'Reading Plans',
    articles: [
      {
        id: 'create-plan',
        title: 'Creating a plan',
        body: `
## Creating a Reading Plan
A reading plan is a schedule of chapters, one day at a time.

**New plan**
Open **Plans** and choose to create a plan. Give it a clear title, such as **Psalms in 30 days**, and an optional description of what readers can expect.

**Adding days**
Add a day for each reading and choose the chapters for it. Days are numbered in order, starting from 1.

**Visibility**
A private plan is yours alone. A public plan can be found and joined by your church.

**Publishing**
A new plan starts as a **Draft** while you build it. Publish it to make it **Active**; from then on you and the people who join can mark days done. Archive a plan when its season is over.
`,
      },
      {
        id: 'join-plan',
        title: 'Joining a plan',
        body: `
## Joining a Plan
Reading alongside others keeps everyone encouraged.

**Browse church plans**
Public plans from your church are listed under **Plans**. Open one to see its days, then choose **Join** to add it to your own list.

**Invite link**
The person who made a plan can share its invite link. Opening the link while signed in takes you straight to the plan, ready to join.
`,
      },
      {
        id: 'track',
        title: 'Tracking progress',
        body: `
## Tracking Progress
Orlavex remembers where you are in every plan, on every device you sign in to.

**Daily reading**
Open the day's reading, then mark the day done. Your next day becomes the current one.

**Plan detail**
A plan's page shows every day as done, current or upcoming, and how far through the plan you are as a percentage.

**Dashboard**
The **Reading** tab of the dashboard lists your plans with their status and number of participants, and the **Activity** tab shows when you started or joined each one.
`,
      },
    ],
  },
  {
    id: 'journal',
    title: 'Verse Journal',
    articles: [
      {
        id: 'write-note',
        title: 'Writing notes',
        body: `
## Writing Notes
The verse journal holds your reflections on Scripture, each tied to the verse that prompted it.

**New note**
Open **Notations** and choose **New note**. Enter the verse, write your reflection, and save.

**Verse reference format**
Write the reference the way you would say it, such as **John 3:16**, or with the short book code, such as **JHN.3.16**. Both point to the same verse.

**Autosave**
Slide decks in Notations save every change as you make it. Verse notes are saved when you choose **Save**, and are kept with your account.
`,
      },
      {
        id: 'tags',
        title: 'Tags & organization',
        body: `
## Tags & Organization
Tags help you find related notes later, however many you write.

**Adding tags**
Type tags into the note's tag field, separated by commas, such as **prayer, grace, sermon prep**.

**Filtering by tag**
Type a tag into the search field of **Verse notes** to see only the notes that carry it.

**Search**
The same search field also matches verse references and the text of your notes, so **Romans** or **forgiveness** find what you wrote.
`,
      },
      {
        id: 'share',
        title: 'Sharing reflections',
        body: `
## Sharing Reflections
You decide which notes stay private and which your church can read.

**Private vs. shared notes**
- Notes are private unless you switch **Share** on.
- A shared note can be read by your church family; you can make it private again at any time.

**Viewing shared notes**
Shared reflections show the word **Shared** on their card. Notes and posts from others appear under **Community**.
`,
      },
    ],
  },
  {
    id: 'presenter',
    title: 'Sunday Presenter',
    articles: [
      {
        id: 'setup',
        title: 'Setting up displays',
        body: `
## Setting Up Displays
The Presenter shows slides full screen on a second display while you keep the controls on yours.

**Connect a second display**
Connect the projector or television before you start and set it to extend your desktop, not to mirror it.

**Opening the presenter**
Open **Presenter**, choose the output display in the settings column, and choose **Open display**. In a web browser the slides open as a full-screen overlay instead.

**Display controls**
Pick a presenter theme and text size to suit your room. A preview in the middle of the screen shows exactly what the congregation sees.
`,
      },
      {
        id: 'slides',
        title: 'Building slide decks',
        body: `
## Building Slide Decks
Notations are slide decks for sermons and announcements.

**New presentation**
Open **Notations**, start a new deck and give it a title. Add slides, place text blocks on them and choose a background.

**Bible verse slides**
Type a reference such as **John 3:16** into the verse field and choose **Insert** to place the verse on the slide, with its reference shown beneath it.

**From a reading plan**
In the Presenter's library you can load any chapter as slides, one verse each, so the passage your church is reading this week is always ready.
`,
      },
      {
        id: 'live',
        title: 'Presenting live',
        body: `
## Presenting Live
During the service you only need a few keys.

**Starting a presentation**
Load your slides, choose **Open display**, and the first slide appears on the output display.

**Advancing slides**
- **Right arrow** or **Space** — next slide.
- **Left arrow** — previous slide.
- **B** — blank the screen, and again to show the slide.
- Click any slide in the list to jump to it.

**Ending the presentation**
Choose **Close display** when you are done. Minimising Orlavex also closes the output, so nothing is left on the screen by accident.
`,
      },
    ],
  },
]
