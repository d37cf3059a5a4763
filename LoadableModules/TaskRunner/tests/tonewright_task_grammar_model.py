"""The word links a dialog grammar must hold, worked out from a plain description of the dialog
rather than from the engine's walk.

A description is a dict: node name -> {'speak_ahead': bool, 'priority': bool, 'links': [link]},
a link being {'name', 'kind': 'vocab' | 'default' | 'conditional', 'dest': node name,
'words': [text], 'speak_ahead': bool}.

After a word of a vocabulary link the utterance may go on with the words of every node X that
has words and takes part in speak-ahead (its flag set, no priority prompt) and that is reached
from the link's destination through speak-ahead default or conditional links, every node on the
way taking part in speak-ahead too. Without such a node the word ends the utterance.
"""

import random


def takes_part(node):
    return node['speak_ahead'] and not node['priority']


def has_words(node):
    return any(link['words'] for link in node['links'] if link['kind'] == 'vocab')


def gets_grammar_nodes(node):
    """A node gets its two grammar nodes when it has words, or conditional links and no default."""
    kinds = {link['kind'] for link in node['links']}
    return has_words(node) or ('conditional' in kinds and 'default' not in kinds)


def followers(description, start):
    """Names of the nodes whose words may follow a word of a link into start."""
    reached = set()
    frontier = [start] if takes_part(description[start]) else []
    while frontier:
        name = frontier.pop()
        if name in reached:
            continue
        reached.add(name)
        for link in description[name]['links']:
            if link['kind'] != 'vocab' and link['speak_ahead'] and takes_part(description[link['dest']]):
                frontier.append(link['dest'])
    return sorted(name for name in reached if has_words(description[name]))


def expected_links(description):
    """The word links as 'node start|mid -> node mid|END word' texts, sorted."""
    links = []
    for name, node in description.items():
        if not gets_grammar_nodes(node):
            continue
        for link in node['links']:
            if link['kind'] != 'vocab':
                continue
            targets = followers(description, link['dest']) or [None]
            for word in sorted(set(link['words'])):
                for target in targets:
                    for kind in ('start', 'mid'):
                        links.append('%s %s -> %s %s' % (name, kind, 'END' if target is None else target + ' mid',
                                                         word))
    return sorted(links)


def generate(seed, node_count=14, prefix=''):
    """A dialog of chains and cycles with every kind of link and flag."""
    rng = random.Random(seed)
    names = ['%sn%02d' % (prefix, i) for i in range(node_count)]
    description = {}
    for i, name in enumerate(names):
        links = []
        for k in range(rng.randint(0, 3)):
            kind = rng.choice(['vocab', 'vocab', 'default', 'conditional'])
            words = ['%s w%d %d' % (name, k, j) for j in range(rng.randint(1, 2))] if kind == 'vocab' else []
            links.append({'name': '%s l%d' % (name, k), 'kind': kind, 'dest': rng.choice(names),
                          'words': words, 'speak_ahead': rng.random() < 0.8})
        description[name] = {'speak_ahead': rng.random() < 0.8, 'priority': rng.random() < 0.15,
                             'links': links}
    return description


def build(voice, dialog_name, description, start, condition, auto_clean_up=True):
    """A voice.Dialog of the description, starting at the node start; conditional links call the
    function named condition."""
    dialog = voice.Dialog(dialog_name, auto_clean_up)
    for name, node in description.items():
        made = voice.Node(name, prompt='say %s' % name, prompt_is_priority=node['priority'])
        made.is_allow_speak_ahead_node = node['speak_ahead']
        dialog.nodes[name] = made
    for name, node in description.items():
        for link in node['links']:
            made = voice.Link(link['name'], dialog.nodes[name], dialog.nodes[link['dest']], link['words'],
                              condition if link['kind'] == 'conditional' else '')
            made.is_allow_speak_ahead_link = link['speak_ahead']
            dialog.links[link['name']] = made
    dialog._start_node = dialog.nodes[start]
    return dialog
