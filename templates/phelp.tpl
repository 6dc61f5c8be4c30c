<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<link rel="icon" href="data:,">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Help with the spam assistant - Quillpad</title>
%%include%%style.inc%%
</head>
<body class="app">
<a class="skip" href="#helptext">Skip to the help text</a>
<main>
%%ifdef%%utoken%%%%include%%bar.inc%%%%endif%%
<div class="head"><h1>Help with the spam assistant</h1></div>
<div class="help" id="helptext">
<p>The spam assistant, Porter, keeps unwanted mail out of your inbox without guessing from the words of a message. It looks only at who sent it. Mail from the people you know comes straight in; mail from a sender it has never seen waits aside until that sender shows that a person wrote it.</p>

<h2>How it works</h2>
<p>Every few minutes Porter looks at the new mail of your account. A message from a friend is delivered at once. A message from a hostile sender is removed. A message from anyone else is held, and the sender gets a short reply, the introduction offer, that asks them to answer it once. Most junk mail comes from addresses that nobody reads, so the answer never comes and the held message is removed after the number of days you chose. When the answer does come, the sender becomes a friend and the held message is delivered.</p>

<h2>The settings page</h2>
<dl>
<dt>Check every</dt><dd>how many minutes pass between two looks at your mail.</dd>
<dt>Report every</dt><dd>how often, in days, Porter sends you a list of what it held and removed, so that you can rescue a message that you did want.</dd>
<dt>Hold messages</dt><dd>how many days a held message waits for its sender's answer before it is removed.</dd>
<dt>Refresh my list every</dt><dd>how often, in seconds, an open inbox page asks for new mail by itself; 0 turns this off.</dd>
<dt>Friends</dt><dd>one address a line, for example a.person@example.org. Their mail is always delivered.</dd>
<dt>Friends by pattern</dt><dd>patterns in which * stands for any text, such as *@example.org for everyone at one company or school.</dd>
<dt>Hostile senders</dt><dd>addresses whose mail is always removed, and below them the same as patterns.</dd>
<dt>Introduction offer</dt><dd>the text that unknown senders receive. Keep it short and friendly, and say what the sender has to do: usually to answer the message without changing its subject.</dd>
</dl>
<p>The figures at the top of the page show when Porter last ran, how many messages it holds now, how many introductions it sent and how many hostile senders it removed. <b>Save</b> keeps your changes; <b>Start again from the defaults</b> puts back the site's settings and an empty list of friends.</p>

<h2>Good to know</h2>
<p>Add the addresses of mailing lists, shops and services that write to you before you start, because they cannot answer an introduction. People whom you write to yourself are a good start for your friends list. Nothing that Porter holds is lost at once: check the report now and then, and add a sender that you want to your friends.</p>
<p>%%ifdef%%utoken%%<a href="%%action%%?cmd=pconf&amp;utoken=%%utoken%%">Back to the spam settings</a> &middot; %%endif%%<a href="%%action%%?cmd=help&amp;utoken=%%utoken%%">Help with the rest of Quillpad</a></p>
</div>
<p class="foot">%%product%%</p>
</main>
</body>
</html>
