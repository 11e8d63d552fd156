<?php defined('INVENTORY_PAGE') || exit; // Page top: title, navigation. ?>
<!DOCTYPE html>
<html lang="vi">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title><?= e($title) ?> · Kiểm kê thiết bị</title>
<link rel="stylesheet" href="dashboard.css">
</head>
<body>
<header>
  <strong>Kiểm kê thiết bị</strong>
  <nav>
    <a href="<?= e(dashboard_url()) ?>">Tổng quan</a>
    <a href="<?= e(dashboard_url(['view' => 'conflicts'])) ?>">Xung đột</a>
    <a href="<?= e('export.php?kind=machines') ?>">Xuất CSV máy</a>
    <a href="<?= e('export.php?kind=submissions') ?>">Xuất CSV lượt gửi</a>
  </nav>
</header>
<main>
<h1><?= e($title) ?></h1>
