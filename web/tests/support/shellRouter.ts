// A memory router with the signed-in route names, for mounting the shell's
// and the dashboard's components on their own.
import { defineComponent, h } from 'vue'
import { createMemoryHistory, createRouter, RouterView } from 'vue-router'

const screen = (name: string) => defineComponent({ name, render: () => h('p', { class: 'screen' }, name) })

export function shellRouter() {
  const names = ['calendar', 'inbox', 'bible', 'plans', 'notes', 'presenter', 'community', 'settings']
  return createRouter({
    history: createMemoryHistory(),
    routes: [
      {
        path: '/',
        component: { render: () => h(RouterView) },
        children: [
          { path: '', name: 'dashboard', component: screen('dashboard') },
          ...names.map((name) => ({ path: name, name, component: screen(name) })),
          { path: 'plans/:id', name: 'plan-detail', component: screen('plan-detail') },
        ],
      },
      { path: '/admin', name: 'admin', component: screen('admin') },
      { path: '/login', name: 'login', component: screen('login') },
    ],
  })
}
